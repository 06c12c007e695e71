// The help topics the program shows. Screens name their topic here; the help
// compiler refuses a help file that lacks any topic of ProgramHelpTopics.
#pragma once

#include <array>
#include <cstdint>

namespace vext::help_topic {

inline constexpr uint16_t Contents = 0;
inline constexpr uint16_t FileList = 2;
inline constexpr uint16_t LoadPrompts = 4;
inline constexpr uint16_t NewModule = 6;
inline constexpr uint16_t DeviceChooser = 10;
inline constexpr uint16_t SampleFiles = 11;
inline constexpr uint16_t InstrumentBox = 13;
inline constexpr uint16_t SongEditor = 14;
inline constexpr uint16_t SampleView = 20;
inline constexpr uint16_t InstrumentName = 27;
inline constexpr uint16_t SampleFileName = 29;
inline constexpr uint16_t SampleList = 30;
inline constexpr uint16_t OrderEntry = 31;
inline constexpr uint16_t PlayScreen = 33;
inline constexpr uint16_t InstrumentField = 38;
inline constexpr uint16_t NoteField = 40;
inline constexpr uint16_t Marking = 41;
inline constexpr uint16_t EmptyEffect = 42;
inline constexpr uint16_t AutoEntry = 43;
inline constexpr uint16_t EffectSlide = 59;
inline constexpr uint16_t CopyQuestion = 78;
inline constexpr uint16_t SwapQuestion = 79;
inline constexpr uint16_t Transpose = 80;

// Effects 0 to 13 (ARP ... BRK); effect 0 only with a non-zero argument.
inline constexpr std::array<uint16_t, 14> Effects = {44, 45, 46, 47, 48, 49, 50,
                                                     51, 52, 53, 54, 35, 55, 56};
// The E** sub-commands by the argument's upper four bits.
inline constexpr std::array<uint16_t, 16> ExtendedEffects = {67, 60, 61, 62, 63, 71, 73, 64,
                                                             68, 69, 65, 66, 70, 72, 74, 75};
// Effect 15 (SD=) with argument 0, 1 to 31 and 32 to 255.
inline constexpr uint16_t SpeedZero = 58;
inline constexpr uint16_t Speed = 76;
inline constexpr uint16_t Tempo = 77;

// The topic F1 shows in the pattern editor's effect field.
constexpr uint16_t EffectField(uint8_t effect, uint8_t argument) {
  if (effect == 0 && argument == 0) return EmptyEffect;
  if (effect == 14) return ExtendedEffects[argument >> 4];
  if (effect == 15) {
    if (argument == 0) return SpeedZero;
    return argument < 32 ? Speed : Tempo;
  }
  return Effects[effect < Effects.size() ? effect : 0];
}

// Every topic the program can ask for.
inline constexpr std::array<uint16_t, 56> ProgramTopics = {
    Contents, FileList, LoadPrompts, NewModule, DeviceChooser, SampleFiles, InstrumentBox,
    SongEditor, SampleView, InstrumentName, SampleFileName, SampleList, OrderEntry, PlayScreen,
    InstrumentField, NoteField, Marking, EmptyEffect, AutoEntry, EffectSlide, CopyQuestion,
    SwapQuestion, Transpose,
    // effects 0 to 13
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 35, 55, 56,
    // E0 to EF
    67, 60, 61, 62, 63, 71, 73, 64, 68, 69, 65, 66, 70, 72, 74, 75,
    // SD=
    SpeedZero, Speed, Tempo};

}  // namespace vext::help_topic
