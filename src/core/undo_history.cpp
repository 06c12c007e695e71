#include "core/undo_history.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "core/blocks.h"
#include "core/editor_state.h"
#include "core/module.h"

namespace vext {
namespace {

// The song's shape: what the song position editor changes.
struct OrderState {
  std::array<uint8_t, MaxSongPositions + 1> orderList{};
  uint16_t songLength = 0;
  uint16_t restartPosition = 0;
  uint16_t patternCount = 0;
  bool operator==(const OrderState&) const = default;
};

// An instrument without its sample.
struct Header {
  FixedText<InstrumentNameLength> name;
  uint16_t length = 0;
  uint8_t finetune = 0;
  uint8_t volume = 0;
  uint16_t loopStart = 0;
  uint16_t loopLength = 0;
  bool operator==(const Header&) const = default;
};
using Headers = std::array<Header, MaxInstruments>;

// A pattern as it was; an empty block for a pattern that did not exist.
struct PatternCopy {
  size_t number = 0;
  Block block;
};

struct Step {
  std::string name;
  UndoPlace place;
  bool modified = false;  // ModuleModified of the state the step holds
  OrderState order;
  Headers headers;
  std::vector<PatternCopy> patterns;
  int sampleOf = 0;  // 1..31: `sample` is that instrument's other sample
  Block sample;
  int deleted = 0;  // 1..31: `sample` is the instrument taken out (or, undone, the empty last one)
  bool undone = false;
};

struct History {
  std::deque<Step> done;     // oldest first
  std::vector<Step> undone;  // the step undone last at the back
  size_t bytes = 0;
  std::optional<Step> pending;
  bool pendingComplete = true;  // every copy the change needs was made
};

History history;

size_t StepBytes(const Step& step) {
  size_t n = sizeof(Step) + step.name.size();
  for (const PatternCopy& p : step.patterns) n += sizeof(PatternCopy) + p.block.size();
  return n + step.sample.size();
}

OrderState CurrentOrder() {
  return {TheModule.orderList, TheModule.songLength, TheModule.restartPosition,
          TheModule.patternCount};
}

void SwapOrder(OrderState& other) {
  std::swap(other.orderList, TheModule.orderList);
  std::swap(other.songLength, TheModule.songLength);
  std::swap(other.restartPosition, TheModule.restartPosition);
  std::swap(other.patternCount, TheModule.patternCount);
}

Header HeaderOf(const Instrument& i) {
  return {i.name, i.length, i.finetune, i.volume, i.loopStart, i.loopLength};
}

Headers CurrentHeaders() {
  Headers h;
  for (size_t i = 0; i < h.size(); ++i) h[i] = HeaderOf(TheModule.instruments[i]);
  return h;
}

void SwapHeaders(Headers& other) {
  for (size_t i = 0; i < other.size(); ++i) {
    Instrument& in = TheModule.instruments[i];
    Header& h = other[i];
    std::swap(h.name, in.name);
    std::swap(h.length, in.length);
    std::swap(h.finetune, in.finetune);
    std::swap(h.volume, in.volume);
    std::swap(h.loopStart, in.loopStart);
    std::swap(h.loopLength, in.loopLength);
  }
}

// A copy of `source` in a block of its own size (the same paragraph rule);
// false when there is no memory. An empty source gives an empty copy.
bool CopyBlock(const Block& source, Block& copy) {
  copy.reset();
  if (!source) return true;
  // AllocBlock adds a paragraph to size / 16: asking for one byte less than
  // the source gives a block of the source's size (rounded up to a paragraph).
  if (!AllocBlock(copy, source.size() > 0 ? source.size() - 1 : 0)) return false;
  std::memcpy(copy.data(), source.data(), std::min(copy.size(), source.size()));
  return true;
}

bool SameBlock(const Block& a, const Block& b) {
  if (static_cast<bool>(a) != static_cast<bool>(b)) return false;
  if (!a) return true;
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool ValidInstrument(int n) {
  return n >= 1 && n <= static_cast<int>(MaxInstruments);
}

Block& SampleBlock(int n) {
  return TheModule.instruments[static_cast<size_t>(n - 1)].sampleData;
}

bool CopyPattern(Step& step, size_t number) {
  if (number >= PatternSlots) return true;
  for (const PatternCopy& p : step.patterns) {
    if (p.number == number) return true;
  }
  PatternCopy copy;
  copy.number = number;
  if (!CopyBlock(TheModule.patterns[number], copy.block)) return false;
  step.patterns.push_back(std::move(copy));
  return true;
}

// Instrument n leaves (its record in `out`), the later ones move down, and
// the last place takes `in`; or the reverse.
void TakeOutSample(int n, Block& held) {
  auto& instruments = TheModule.instruments;
  Block out = std::move(instruments[static_cast<size_t>(n - 1)].sampleData);
  for (size_t i = static_cast<size_t>(n); i < instruments.size(); ++i) {
    instruments[i - 1].sampleData = std::move(instruments[i].sampleData);
  }
  instruments.back().sampleData = std::move(held);
  held = std::move(out);
}
void PutBackSample(int n, Block& held) {
  auto& instruments = TheModule.instruments;
  Block out = std::move(instruments.back().sampleData);
  for (size_t i = instruments.size() - 1; i >= static_cast<size_t>(n); --i) {
    instruments[i].sampleData = std::move(instruments[i - 1].sampleData);
  }
  instruments[static_cast<size_t>(n - 1)].sampleData = std::move(held);
  held = std::move(out);
}

// Exchanges what the step holds with the module.
void Exchange(Step& step) {
  SwapOrder(step.order);
  SwapHeaders(step.headers);
  for (PatternCopy& p : step.patterns) std::swap(p.block, TheModule.patterns[p.number]);
  if (ValidInstrument(step.sampleOf)) std::swap(step.sample, SampleBlock(step.sampleOf));
  if (ValidInstrument(step.deleted)) {
    if (step.undone) {
      TakeOutSample(step.deleted, step.sample);
    } else {
      PutBackSample(step.deleted, step.sample);
    }
  }
  std::swap(step.modified, ModuleModified);
  step.undone = !step.undone;
}

// Whether the module differs from the state the pending step holds. A taken
// out instrument always counts: the caller begins that change only when it
// happens.
bool Changed(const Step& step) {
  if (ValidInstrument(step.deleted)) return true;
  if (!(step.order == CurrentOrder()) || !(step.headers == CurrentHeaders())) return true;
  for (const PatternCopy& p : step.patterns) {
    if (!SameBlock(p.block, TheModule.patterns[p.number])) return true;
  }
  return ValidInstrument(step.sampleOf) && !SameBlock(step.sample, SampleBlock(step.sampleOf));
}

// The pattern copies that equal the module are not kept.
void DropUnchangedPatterns(Step& step) {
  std::erase_if(step.patterns, [](const PatternCopy& p) {
    return SameBlock(p.block, TheModule.patterns[p.number]);
  });
}

void Forget(std::vector<Step>& steps) {
  for (const Step& s : steps) history.bytes -= StepBytes(s);
  steps.clear();
}

void ForgetDone() {
  for (const Step& s : history.done) history.bytes -= StepBytes(s);
  history.done.clear();
}

// Exchanges the last step of `from` with the module and moves it to `to`.
template <typename From, typename To>
std::optional<UndoOutcome> MoveStep(From& from, To& to) {
  if (from.empty()) return std::nullopt;
  Step step = std::move(from.back());
  from.pop_back();
  history.bytes -= StepBytes(step);
  Exchange(step);
  UndoOutcome outcome{step.name, step.place};
  history.bytes += StepBytes(step);
  to.push_back(std::move(step));
  return outcome;
}

}  // namespace

void BeginChange(std::string_view name, UndoEditor editor, const UndoScope& scope) {
  history.pending.reset();
  Step step;
  step.name = std::string(name);
  step.place = {editor,
                Editor.editPosition,
                Editor.topRow,
                Editor.cursorLine,
                Editor.cursorTrack,
                Editor.cursorColumn,
                Editor.firstListedInstrument,
                Editor.instrumentCursorLine};
  step.modified = ModuleModified;
  step.order = CurrentOrder();
  step.headers = CurrentHeaders();
  bool complete = true;
  if (scope.allPatterns) {
    for (size_t n = 0; n < std::min<size_t>(TheModule.patternCount, PatternSlots); ++n) {
      complete = complete && CopyPattern(step, n);
    }
  }
  for (const int n : {scope.pattern, scope.otherPattern}) {
    if (n >= 0) complete = complete && CopyPattern(step, static_cast<size_t>(n));
  }
  // A new pattern takes the first free number; it did not exist before.
  if (scope.newPattern && TheModule.patternCount < PatternSlots) {
    complete = complete && CopyPattern(step, TheModule.patternCount);
  }
  if (ValidInstrument(scope.sampleOf)) {
    step.sampleOf = scope.sampleOf;
    complete = complete && CopyBlock(SampleBlock(scope.sampleOf), step.sample);
  } else if (ValidInstrument(scope.deletedInstrument)) {
    step.deleted = scope.deletedInstrument;
    complete = complete && CopyBlock(SampleBlock(scope.deletedInstrument), step.sample);
  }
  history.pendingComplete = complete;
  if (complete) {
    history.pending = std::move(step);
  }
}

void CommitChange() {
  if (!history.pendingComplete) {
    // The change could not be copied: nothing before it can be undone.
    history.pendingComplete = true;
    ForgetDone();
    Forget(history.undone);
    return;
  }
  if (!history.pending) return;
  Step step = std::move(*history.pending);
  history.pending.reset();
  if (!Changed(step)) return;
  DropUnchangedPatterns(step);
  // The module holds the change; the step holds the state before it.
  step.undone = false;
  Forget(history.undone);
  history.bytes += StepBytes(step);
  history.done.push_back(std::move(step));
  while (!history.done.empty() &&
         (history.done.size() > MaxUndoSteps || history.bytes > MaxUndoBytes)) {
    history.bytes -= StepBytes(history.done.front());
    history.done.pop_front();
  }
}

std::optional<UndoOutcome> UndoChange() {
  return MoveStep(history.done, history.undone);
}

std::optional<UndoOutcome> RedoChange() {
  return MoveStep(history.undone, history.done);
}

void MarkHistoryUnsaved() {
  for (Step& step : history.done) step.modified = true;
  for (Step& step : history.undone) step.modified = true;
}

size_t UndoSteps() {
  return history.done.size();
}

size_t RedoSteps() {
  return history.undone.size();
}

size_t UndoHistoryBytes() {
  return history.bytes;
}

void ResetUndoHistory() {
  history.done.clear();
  history.undone.clear();
  history.pending.reset();
  history.pendingComplete = true;
  history.bytes = 0;
}

}  // namespace vext
