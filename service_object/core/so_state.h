// The state record of one POSPrinterSO object: one member per OPOS property,
// named after it, plus the control object's dispatch interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"
#include "platform/com/com.h"

namespace tovek::so {

// 32-bit properties.
#define TOVEK_SO_LONG_MEMBERS(X) \
  X(ResultCode) \
  X(ResultCodeExtended) \
  X(State) \
  X(OutputID) \
  X(ServiceObjectVersion) \
  X(CharacterSet) \
  X(ErrorStation) \
  X(MapMode) \
  X(RecLineChars) \
  X(RecLineHeight) \
  X(RecLineSpacing) \
  X(RecLinesToPaperCut) \
  X(RecLineWidth) \
  X(RecSidewaysMaxChars) \
  X(RecSidewaysMaxLines) \
  X(CapCharacterSet) \
  X(ErrorLevel) \
  X(RotateSpecial) \
  X(BinaryConversion) \
  X(PowerNotify) \
  X(PowerState) \
  X(CapRecColor) \
  X(CartridgeNotify) \
  X(DataCount) \
  X(RecCartridgeState) \
  X(RecCurrentCartridge) \
  X(CapRecCartridgeSensor) \
  X(CapRecMarkFeed) \
  X(CapSlpCartridgeSensor) \
  X(CapSlpColor) \
  X(CapJrnCartridgeSensor) \
  X(CapJrnColor) \
  X(JrnLineChars) \
  X(JrnLineHeight) \
  X(JrnLineSpacing) \
  X(JrnLineWidth) \
  X(JrnCartridgeState) \
  X(JrnCurrentCartridge) \
  X(SlpLineChars) \
  X(SlpLineHeight) \
  X(SlpLineSpacing) \
  X(SlpLineWidth) \
  X(SlpSidewaysMaxLines) \
  X(SlpSidewaysMaxChars) \
  X(SlpMaxLines) \
  X(SlpLinesNearEndToEnd) \
  X(SlpPrintSide) \
  X(SlpCartridgeState) \
  X(SlpCurrentCartridge)

// Wide-text properties.
#define TOVEK_SO_TEXT_MEMBERS(X) \
  X(ServiceObjectDescription) \
  X(DeviceDescription) \
  X(CheckHealthText) \
  X(CharacterSetList) \
  X(ErrorString) \
  X(FontTypefaceList) \
  X(RecBarCodeRotationList) \
  X(JrnLineCharsList) \
  X(SlpLineCharsList) \
  X(SlpBarCodeRotationList)

// Flags: 16-bit integers used as booleans, stored as set.
#define TOVEK_SO_FLAG_MEMBERS(X) \
  X(AutoDisable) \
  X(FreezeEvents) \
  X(AsyncMode) \
  X(DeviceEnabled) \
  X(Claimed) \
  X(CapConcurrentJrnRec) \
  X(CapConcurrentJrnSlp) \
  X(CapConcurrentRecSlp) \
  X(CapCoverSensor) \
  X(CapRecBarCode) \
  X(CapRecBitmap) \
  X(CapRecBold) \
  X(CapRecDhigh) \
  X(CapRecDwide) \
  X(CapRecDwideDhigh) \
  X(CapRecEmptySensor) \
  X(CapRecLeft90) \
  X(CapRecNearEndSensor) \
  X(CapRecPapercut) \
  X(CapRecPresent) \
  X(CapRecRight90) \
  X(CapRecRotate180) \
  X(CapRecStamp) \
  X(CapRecUnderline) \
  X(CoverOpen) \
  X(FlagWhenIdle) \
  X(RecEmpty) \
  X(RecLetterQuality) \
  X(RecNearEnd) \
  X(CapTransaction) \
  X(DataEventEnabled) \
  X(CapRec2Color) \
  X(CapSlpPresent) \
  X(CapSlpFullslip) \
  X(CapSlp2Color) \
  X(CapSlpBarCode) \
  X(CapSlpBitmap) \
  X(CapSlpBold) \
  X(CapSlpBothSidesPrint) \
  X(CapSlpDhigh) \
  X(CapSlpDwide) \
  X(CapSlpDwideDhigh) \
  X(CapSlpEmptySensor) \
  X(CapSlpItalic) \
  X(CapSlpLeft90) \
  X(CapSlpNearEndSensor) \
  X(CapSlpRight90) \
  X(CapSlpRotate180) \
  X(CapSlpUnderline) \
  X(CapJrnPresent) \
  X(CapJrn2Color) \
  X(CapJrnBold) \
  X(CapJrnDhigh) \
  X(CapJrnDwide) \
  X(CapJrnDwideDhigh) \
  X(CapJrnEmptySensor) \
  X(CapJrnItalic) \
  X(CapJrnNearEndSensor) \
  X(CapJrnUnderline) \
  X(JrnLetterQuality) \
  X(JrnEmpty) \
  X(JrnNearEnd) \
  X(SlpLetterQuality) \
  X(SlpEmpty) \
  X(SlpNearEnd)

using Flag = int16_t;

// The members come from the three lists above, so a property is added or renamed there and not in
// this body. The lists all expand into this one scope, so a name may stand in just one of them; a
// second entry is a redeclaration and fails to compile. TOVEK_SO_NUMBER_PROPERTIES names members
// again and tags each as LONG or FLAG after the list it comes from, so it has to be kept in step
// by hand. A copy of the record has its own texts but shares the ControlDispatch pointer, and no
// reference is added for it.
struct ServiceObjectState {
// Turns one list entry into a complete declaration: X(MapMode) becomes LONG MapMode = 0; with the
// semicolon supplied here, because the entries in the list have nothing but spaces between them.
// The initializer is needed: without it a 32-bit member would hold an indeterminate value until a
// method first sets it, and reading it before then would be undefined. The word LONG means the
// Windows type here, while in TOVEK_SO_NUMBER_PROPERTIES it is a macro parameter that the user of
// that table replaces.
#define TOVEK_SO_DECLARE_LONG(name) LONG name = 0;
// A text member needs no initializer, since a default-constructed u16string is already empty. Each
// string owns its characters, so assigning a property copies the text into the record and replaces
// what was there; a pointer taken from the old text must not be used after that. The length counts
// UTF-16 code units, so a character outside the basic plane counts as two. Text properties have no
// row in TOVEK_SO_NUMBER_PROPERTIES, which lists 32-bit and flag members only.
#define TOVEK_SO_DECLARE_TEXT(name) std::u16string name;
// A flag keeps the integer it was given and is not reduced to 0 or 1. COM's VARIANT_TRUE is -1, so
// a flag set from it reads back as -1, while one set from a C++ true reads back as 1; test flags
// against zero and do not compare them with 1 or with each other. The width matters as well: only
// the low 16 bits of a wider value fit, so 65536 would be stored as 0 and turn a true value into a
// false one.
#define TOVEK_SO_DECLARE_FLAG(name) Flag name = 0;
  // Each list is handed the name of a declaring macro and applies it to its entries in order, so
  // the 32-bit members come first, then the texts, then the flags. The declaring macros are looked
  // up when these lines expand, so they must be defined above them and may be undefined only after
  // the third one. Moving an entry within a list changes the memory layout but breaks no
  // initializer: the constructor below keeps the struct from being an aggregate, so nothing can
  // fill it by position.
  TOVEK_SO_LONG_MEMBERS(TOVEK_SO_DECLARE_LONG)
  TOVEK_SO_TEXT_MEMBERS(TOVEK_SO_DECLARE_TEXT)
  TOVEK_SO_FLAG_MEMBERS(TOVEK_SO_DECLARE_FLAG)
#undef TOVEK_SO_DECLARE_LONG
#undef TOVEK_SO_DECLARE_TEXT
#undef TOVEK_SO_DECLARE_FLAG
  // Held without a reference of its own: the control object owns this object
  // and outlives it. Used only to fire events.
  IDispatch* ControlDispatch = nullptr;

  // State is the one property that does not start at zero or empty. The body runs after the member
  // initializers, so the 1 replaces the 0 that the declaring macro gave it; putting the value into
  // the macro instead would give it to the other 32-bit members too. A new record therefore has
  // State 1 and ResultCode 0. To reset a record, assign a newly constructed one, which also clears
  // ControlDispatch; zeroing the memory would leave State at 0 and destroy the strings.
  ServiceObjectState() { State = 1; }
};

// The number properties that GetPropertyNumber answers, by OPOS index, with
// the member each reads (CapRecItalic, 8523, has none and is not answered).
#define TOVEK_SO_NUMBER_PROPERTIES(LONG, FLAG) \
  FLAG(PIDX_Claimed, Claimed) \
  FLAG(PIDX_DataEventEnabled, DataEventEnabled) \
  FLAG(PIDX_DeviceEnabled, DeviceEnabled) \
  FLAG(PIDX_FreezeEvents, FreezeEvents) \
  LONG(PIDX_OutputID, OutputID) \
  LONG(PIDX_ResultCode, ResultCode) \
  LONG(PIDX_ResultCodeExtended, ResultCodeExtended) \
  LONG(PIDX_ServiceObjectVersion, ServiceObjectVersion) \
  LONG(PIDX_State, State) \
  FLAG(PIDX_AutoDisable, AutoDisable) \
  LONG(PIDX_BinaryConversion, BinaryConversion) \
  LONG(PIDX_DataCount, DataCount) \
  LONG(PIDX_PowerNotify, PowerNotify) \
  LONG(PIDX_PowerState, PowerState) \
  FLAG(PIDXPtr_AsyncMode, AsyncMode) \
  LONG(PIDXPtr_CharacterSet, CharacterSet) \
  FLAG(PIDXPtr_CoverOpen, CoverOpen) \
  LONG(PIDXPtr_ErrorStation, ErrorStation) \
  FLAG(PIDXPtr_FlagWhenIdle, FlagWhenIdle) \
  FLAG(PIDXPtr_JrnEmpty, JrnEmpty) \
  FLAG(PIDXPtr_JrnLetterQuality, JrnLetterQuality) \
  LONG(PIDXPtr_JrnLineChars, JrnLineChars) \
  LONG(PIDXPtr_JrnLineHeight, JrnLineHeight) \
  LONG(PIDXPtr_JrnLineSpacing, JrnLineSpacing) \
  LONG(PIDXPtr_JrnLineWidth, JrnLineWidth) \
  FLAG(PIDXPtr_JrnNearEnd, JrnNearEnd) \
  LONG(PIDXPtr_MapMode, MapMode) \
  FLAG(PIDXPtr_RecEmpty, RecEmpty) \
  FLAG(PIDXPtr_RecLetterQuality, RecLetterQuality) \
  LONG(PIDXPtr_RecLineChars, RecLineChars) \
  LONG(PIDXPtr_RecLineHeight, RecLineHeight) \
  LONG(PIDXPtr_RecLineSpacing, RecLineSpacing) \
  LONG(PIDXPtr_RecLinesToPaperCut, RecLinesToPaperCut) \
  LONG(PIDXPtr_RecLineWidth, RecLineWidth) \
  FLAG(PIDXPtr_RecNearEnd, RecNearEnd) \
  LONG(PIDXPtr_RecSidewaysMaxChars, RecSidewaysMaxChars) \
  LONG(PIDXPtr_RecSidewaysMaxLines, RecSidewaysMaxLines) \
  FLAG(PIDXPtr_SlpEmpty, SlpEmpty) \
  FLAG(PIDXPtr_SlpLetterQuality, SlpLetterQuality) \
  LONG(PIDXPtr_SlpLineChars, SlpLineChars) \
  LONG(PIDXPtr_SlpLineHeight, SlpLineHeight) \
  LONG(PIDXPtr_SlpLinesNearEndToEnd, SlpLinesNearEndToEnd) \
  LONG(PIDXPtr_SlpLineSpacing, SlpLineSpacing) \
  LONG(PIDXPtr_SlpLineWidth, SlpLineWidth) \
  LONG(PIDXPtr_SlpMaxLines, SlpMaxLines) \
  FLAG(PIDXPtr_SlpNearEnd, SlpNearEnd) \
  LONG(PIDXPtr_SlpSidewaysMaxChars, SlpSidewaysMaxChars) \
  LONG(PIDXPtr_SlpSidewaysMaxLines, SlpSidewaysMaxLines) \
  LONG(PIDXPtr_ErrorLevel, ErrorLevel) \
  LONG(PIDXPtr_RotateSpecial, RotateSpecial) \
  LONG(PIDXPtr_CartridgeNotify, CartridgeNotify) \
  LONG(PIDXPtr_JrnCartridgeState, JrnCartridgeState) \
  LONG(PIDXPtr_JrnCurrentCartridge, JrnCurrentCartridge) \
  LONG(PIDXPtr_RecCartridgeState, RecCartridgeState) \
  LONG(PIDXPtr_RecCurrentCartridge, RecCurrentCartridge) \
  LONG(PIDXPtr_SlpPrintSide, SlpPrintSide) \
  LONG(PIDXPtr_SlpCartridgeState, SlpCartridgeState) \
  LONG(PIDXPtr_SlpCurrentCartridge, SlpCurrentCartridge) \
  FLAG(PIDXPtr_CapConcurrentJrnRec, CapConcurrentJrnRec) \
  FLAG(PIDXPtr_CapConcurrentJrnSlp, CapConcurrentJrnSlp) \
  FLAG(PIDXPtr_CapConcurrentRecSlp, CapConcurrentRecSlp) \
  FLAG(PIDXPtr_CapCoverSensor, CapCoverSensor) \
  FLAG(PIDXPtr_CapJrn2Color, CapJrn2Color) \
  FLAG(PIDXPtr_CapJrnBold, CapJrnBold) \
  FLAG(PIDXPtr_CapJrnDhigh, CapJrnDhigh) \
  FLAG(PIDXPtr_CapJrnDwide, CapJrnDwide) \
  FLAG(PIDXPtr_CapJrnDwideDhigh, CapJrnDwideDhigh) \
  FLAG(PIDXPtr_CapJrnEmptySensor, CapJrnEmptySensor) \
  FLAG(PIDXPtr_CapJrnItalic, CapJrnItalic) \
  FLAG(PIDXPtr_CapJrnNearEndSensor, CapJrnNearEndSensor) \
  FLAG(PIDXPtr_CapJrnPresent, CapJrnPresent) \
  FLAG(PIDXPtr_CapJrnUnderline, CapJrnUnderline) \
  FLAG(PIDXPtr_CapRec2Color, CapRec2Color) \
  FLAG(PIDXPtr_CapRecBarCode, CapRecBarCode) \
  FLAG(PIDXPtr_CapRecBitmap, CapRecBitmap) \
  FLAG(PIDXPtr_CapRecBold, CapRecBold) \
  FLAG(PIDXPtr_CapRecDhigh, CapRecDhigh) \
  FLAG(PIDXPtr_CapRecDwide, CapRecDwide) \
  FLAG(PIDXPtr_CapRecDwideDhigh, CapRecDwideDhigh) \
  FLAG(PIDXPtr_CapRecEmptySensor, CapRecEmptySensor) \
  FLAG(PIDXPtr_CapRecLeft90, CapRecLeft90) \
  FLAG(PIDXPtr_CapRecNearEndSensor, CapRecNearEndSensor) \
  FLAG(PIDXPtr_CapRecPapercut, CapRecPapercut) \
  FLAG(PIDXPtr_CapRecPresent, CapRecPresent) \
  FLAG(PIDXPtr_CapRecRight90, CapRecRight90) \
  FLAG(PIDXPtr_CapRecRotate180, CapRecRotate180) \
  FLAG(PIDXPtr_CapRecStamp, CapRecStamp) \
  FLAG(PIDXPtr_CapRecUnderline, CapRecUnderline) \
  FLAG(PIDXPtr_CapSlp2Color, CapSlp2Color) \
  FLAG(PIDXPtr_CapSlpBarCode, CapSlpBarCode) \
  FLAG(PIDXPtr_CapSlpBitmap, CapSlpBitmap) \
  FLAG(PIDXPtr_CapSlpBold, CapSlpBold) \
  FLAG(PIDXPtr_CapSlpDhigh, CapSlpDhigh) \
  FLAG(PIDXPtr_CapSlpDwide, CapSlpDwide) \
  FLAG(PIDXPtr_CapSlpDwideDhigh, CapSlpDwideDhigh) \
  FLAG(PIDXPtr_CapSlpEmptySensor, CapSlpEmptySensor) \
  FLAG(PIDXPtr_CapSlpFullslip, CapSlpFullslip) \
  FLAG(PIDXPtr_CapSlpItalic, CapSlpItalic) \
  FLAG(PIDXPtr_CapSlpLeft90, CapSlpLeft90) \
  FLAG(PIDXPtr_CapSlpNearEndSensor, CapSlpNearEndSensor) \
  FLAG(PIDXPtr_CapSlpPresent, CapSlpPresent) \
  FLAG(PIDXPtr_CapSlpRight90, CapSlpRight90) \
  FLAG(PIDXPtr_CapSlpRotate180, CapSlpRotate180) \
  FLAG(PIDXPtr_CapSlpUnderline, CapSlpUnderline) \
  LONG(PIDXPtr_CapCharacterSet, CapCharacterSet) \
  FLAG(PIDXPtr_CapTransaction, CapTransaction) \
  LONG(PIDXPtr_CapJrnCartridgeSensor, CapJrnCartridgeSensor) \
  LONG(PIDXPtr_CapJrnColor, CapJrnColor) \
  LONG(PIDXPtr_CapRecCartridgeSensor, CapRecCartridgeSensor) \
  LONG(PIDXPtr_CapRecColor, CapRecColor) \
  LONG(PIDXPtr_CapRecMarkFeed, CapRecMarkFeed) \
  FLAG(PIDXPtr_CapSlpBothSidesPrint, CapSlpBothSidesPrint) \
  LONG(PIDXPtr_CapSlpCartridgeSensor, CapSlpCartridgeSensor) \
  LONG(PIDXPtr_CapSlpColor, CapSlpColor)

}  // namespace tovek::so
