// The published constants of the OPOS (UnifiedPOS) POSPrinter device class:
// result codes, states, stations, map modes, status update codes and the
// property indexes that the service object's GetPropertyNumber /
// SetPropertyNumber / GetPropertyString / SetPropertyString take.
//
// Header only; shared by the service object, the control object and the test
// program, which must agree on every value.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/win_types.h"

// ---- Result codes -------------------------------------------------------------

constexpr LONG OPOS_SUCCESS = 0;
// The general error codes run from 101 to 114 without a gap, and success is 0, so a plain
// comparison with OPOS_SUCCESS separates the two.
constexpr LONG OPOS_E_CLOSED = 101;
constexpr LONG OPOS_E_CLAIMED = 102;
constexpr LONG OPOS_E_NOTCLAIMED = 103;
constexpr LONG OPOS_E_NOSERVICE = 104;
constexpr LONG OPOS_E_DISABLED = 105;
constexpr LONG OPOS_E_ILLEGAL = 106;
constexpr LONG OPOS_E_NOHARDWARE = 107;
constexpr LONG OPOS_E_OFFLINE = 108;
constexpr LONG OPOS_E_NOEXIST = 109;
constexpr LONG OPOS_E_EXISTS = 110;
constexpr LONG OPOS_E_FAILURE = 111;
constexpr LONG OPOS_E_TIMEOUT = 112;
constexpr LONG OPOS_E_BUSY = 113;
// Says that the reason is to be found in ResultCodeExtended, which then holds one of the
// device-specific codes below.
constexpr LONG OPOS_E_EXTENDED = 114;

// Extended result codes of the printer (ResultCodeExtended with OPOS_E_EXTENDED).
constexpr LONG OPOSERREXT = 200;
// The base of 200 keeps the extended codes clear of the general ones: an open cover is 1 + 200 =
// 201, while the highest general code is 114.
constexpr LONG OPOS_EPTR_COVER_OPEN = 1 + OPOSERREXT;
constexpr LONG OPOS_EPTR_JRN_EMPTY = 2 + OPOSERREXT;
constexpr LONG OPOS_EPTR_REC_EMPTY = 3 + OPOSERREXT;
// The three "empty" codes follow the order journal, receipt, slip, giving 202, 203 and 204. The
// station codes further down are numbered differently (1, 2, 4), so one cannot be computed from
// the other by a fixed offset.
constexpr LONG OPOS_EPTR_SLP_EMPTY = 4 + OPOSERREXT;
constexpr LONG OPOS_EPTR_SLP_FORM = 5 + OPOSERREXT;
constexpr LONG OPOS_EPTR_TOOBIG = 6 + OPOSERREXT;
// The last extended code, 7 + 200 = 207. A new one would continue from 208.
constexpr LONG OPOS_EPTR_BADFORMAT = 7 + OPOSERREXT;

// ---- Device states (State) ------------------------------------------------------

constexpr LONG OPOS_S_CLOSED = 1;
// States count from 1, so a zero is not a state and can be told apart from a closed device.
constexpr LONG OPOS_S_IDLE = 2;
constexpr LONG OPOS_S_BUSY = 3;
constexpr LONG OPOS_S_ERROR = 4;

// ---- Power reporting ----------------------------------------------------------

constexpr LONG OPOS_PR_NONE = 0;
// The reporting levels are values of the CapPowerReporting capability, not of PowerState, which
// has its own numbers from 2000 up.
constexpr LONG OPOS_PR_STANDARD = 1;
// At this level a device can tell "off" from "offline"; a standard one reports the combined
// OPOS_PS_OFF_OFFLINE.
constexpr LONG OPOS_PR_ADVANCED = 2;

// Values of the PowerNotify property, by which an application chooses whether it wants power
// events.
constexpr LONG OPOS_PN_DISABLED = 0;
constexpr LONG OPOS_PN_ENABLED = 1;

// Unknown has no counterpart among the power events below, whose numbers begin at 2001.
constexpr LONG OPOS_PS_UNKNOWN = 2000;
constexpr LONG OPOS_PS_ONLINE = 2001;
constexpr LONG OPOS_PS_OFF = 2002;
constexpr LONG OPOS_PS_OFFLINE = 2003;
constexpr LONG OPOS_PS_OFF_OFFLINE = 2004;

// Power values of StatusUpdateEvent.
constexpr LONG OPOS_SUE_POWER_ONLINE = 2001;
// The power events carry the same numbers as the matching PowerState values, 2001 to 2004. Both
// sets have to change together if code passes a state on as an event.
constexpr LONG OPOS_SUE_POWER_OFF = 2002;
constexpr LONG OPOS_SUE_POWER_OFFLINE = 2003;
constexpr LONG OPOS_SUE_POWER_OFF_OFFLINE = 2004;

// ---- CheckHealth levels -----------------------------------------------------------

constexpr LONG OPOS_CH_INTERNAL = 1;
// The levels are separate choices and not flags: 1 | 2 would give 3, which is the interactive
// check.
constexpr LONG OPOS_CH_EXTERNAL = 2;
constexpr LONG OPOS_CH_INTERACTIVE = 3;

// ---- BinaryConversion -------------------------------------------------------------

constexpr LONG OPOS_BC_NONE = 0;
// Nibble conversion writes a byte as two characters, each 0x30 plus four bits, and decimal
// conversion as three digits. The byte 0x1B becomes "1;" in the first form and "027" in the
// second.
constexpr LONG OPOS_BC_NIBBLE = 1;
constexpr LONG OPOS_BC_DECIMAL = 2;

// ---- ErrorEvent ---------------------------------------------------------------------

// ErrorLocus
constexpr LONG OPOS_EL_OUTPUT = 1;
// The locus numbers overlap the low numbers of other groups, such as states and stations, so a
// value has a meaning only together with the parameter it came in.
constexpr LONG OPOS_EL_INPUT = 2;
constexpr LONG OPOS_EL_INPUT_DATA = 3;
// ErrorResponse
constexpr LONG OPOS_ER_RETRY = 11;
// Responses start at 11, which keeps them apart from the locus values 1 to 3 that travel in the
// same event.
constexpr LONG OPOS_ER_CLEAR = 12;
constexpr LONG OPOS_ER_CONTINUEINPUT = 13;

// ---- Printer stations -------------------------------------------------------------

constexpr LONG PTR_S_JOURNAL = 1;
// The single stations are the bits 1, 2 and 4, so a station can be tested with a bitwise and.
constexpr LONG PTR_S_RECEIPT = 2;
// A pair is the sum of its two bits: journal 1 and receipt 2 give 3. In the same way journal and
// slip give 5, receipt and slip 6. The three together, 7, have no name here.
constexpr LONG PTR_S_JOURNAL_RECEIPT = 3;
constexpr LONG PTR_S_SLIP = 4;
constexpr LONG PTR_S_JOURNAL_SLIP = 5;
constexpr LONG PTR_S_RECEIPT_SLIP = 6;

// ---- MapMode ------------------------------------------------------------------------

constexpr LONG PTR_MM_DOTS = 1;
// The modes set the unit of lengths and positions: twips are 1/1440 inch, English units 1/1000
// inch and metric units 1/100 mm. One inch is therefore 1440, 1000 or 2540, while its number of
// dots depends on the printer's resolution.
constexpr LONG PTR_MM_TWIPS = 2;
constexpr LONG PTR_MM_ENGLISH = 3;
constexpr LONG PTR_MM_METRIC = 4;

// ---- Character sets (CapCharacterSet, CharacterSet) --------------------------------

constexpr LONG PTR_CCS_ALPHA = 1;
// ASCII has the same number as a capability and as a selected set (PTR_CS_ASCII). The other
// capability values are small codes and do not double as CharacterSet values.
constexpr LONG PTR_CCS_ASCII = 998;
constexpr LONG PTR_CCS_KANA = 10;
constexpr LONG PTR_CCS_KANJI = 11;
constexpr LONG PTR_CS_ASCII = 998;
constexpr LONG PTR_CS_WINDOWS = 999;
// The same number as PTR_CS_WINDOWS. The two names are interchangeable in comparisons, but both as
// case labels of one switch would not compile.
constexpr LONG PTR_CS_ANSI = 999;

// ---- Colours (CapRecColor) ------------------------------------------------------------

constexpr LONG PTR_COLOR_PRIMARY = 0x00000001;
// Each colour is a bit of its own, so a capability can combine them: primary and the first custom
// colour together are 1 | 2 = 3.
constexpr LONG PTR_COLOR_CUSTOM1 = 0x00000002;
constexpr LONG PTR_COLOR_CUSTOM2 = 0x00000004;

// ---- Rotation (RotateSpecial, RotatePrint) ----------------------------------------------

constexpr LONG PTR_RP_NORMAL = 0x0001;
// Rotations are plain values although they look like flags. Combining right and left, 0x0101 |
// 0x0102, gives 0x0103, which is the half turn, so they must be compared for equality.
constexpr LONG PTR_RP_RIGHT90 = 0x0101;
constexpr LONG PTR_RP_LEFT90 = 0x0102;
constexpr LONG PTR_RP_ROTATE180 = 0x0103;

// ---- Bar codes (PrintBarCode) -------------------------------------------------------------

constexpr LONG PTR_BCS_UPCA = 101;
constexpr LONG PTR_BCS_UPCE = 102;
constexpr LONG PTR_BCS_JAN8 = 103;
// EAN-8 is another name for JAN-8, with one number for both. A switch over symbologies can list
// just one of them.
constexpr LONG PTR_BCS_EAN8 = 103;
constexpr LONG PTR_BCS_JAN13 = 104;
// Shares 104 with JAN-13 in the same way, so the numbering continues at 105 after two names for
// one value.
constexpr LONG PTR_BCS_EAN13 = 104;
constexpr LONG PTR_BCS_TF = 105;
constexpr LONG PTR_BCS_ITF = 106;
constexpr LONG PTR_BCS_Codabar = 107;
constexpr LONG PTR_BCS_Code39 = 108;
constexpr LONG PTR_BCS_Code93 = 109;
constexpr LONG PTR_BCS_Code128 = 110;

// Alignments are negative because the same argument also takes a distance from the left margin,
// which is zero or more in the units of the current map mode.
constexpr LONG PTR_BC_LEFT = -1;
constexpr LONG PTR_BC_CENTER = -2;
constexpr LONG PTR_BC_RIGHT = -3;

// Text positions start at -11, apart from the alignments -1 to -3, so a swapped pair of
// PrintBarCode arguments does not pass for a valid one.
constexpr LONG PTR_BC_TEXT_NONE = -11;
constexpr LONG PTR_BC_TEXT_ABOVE = -12;
constexpr LONG PTR_BC_TEXT_BELOW = -13;

// ---- Bitmaps (PrintBitmap, SetBitmap) ---------------------------------------------------------

constexpr LONG PTR_BM_ASIS = -11;
// The alignments equal those of bar codes, -1 to -3. The -11 above, for a bitmap's own width,
// equals PTR_BC_TEXT_NONE but belongs to another argument.
constexpr LONG PTR_BM_LEFT = -1;
constexpr LONG PTR_BM_CENTER = -2;
constexpr LONG PTR_BM_RIGHT = -3;

// ---- TransactionPrint, SetLogo -------------------------------------------------------------------

constexpr LONG PTR_TP_TRANSACTION = 11;
// Starting and ending a transaction are two values of one control argument, so buffered output is
// closed by a second call with this one.
constexpr LONG PTR_TP_NORMAL = 12;

constexpr LONG PTR_L_TOP = 1;
constexpr LONG PTR_L_BOTTOM = 2;

// ---- Status update codes of the printer (StatusUpdateEvent) ----------------------------------------

constexpr LONG PTR_SUE_COVER_OPEN = 11;
// The cover reports both directions, 11 when opened and 12 when closed again.
constexpr LONG PTR_SUE_COVER_OK = 12;
// Paper codes come in threes (empty, near empty, OK) for journal, receipt and slip, from 21, 24
// and 27. Adding 3 moves to the same condition of the next station: 21 + 3 = 24 is an empty
// receipt.
constexpr LONG PTR_SUE_JRN_EMPTY = 21;
constexpr LONG PTR_SUE_JRN_NEAREMPTY = 22;
constexpr LONG PTR_SUE_JRN_PAPEROK = 23;
constexpr LONG PTR_SUE_REC_EMPTY = 24;
constexpr LONG PTR_SUE_REC_NEAREMPTY = 25;
constexpr LONG PTR_SUE_REC_PAPEROK = 26;
constexpr LONG PTR_SUE_SLP_EMPTY = 27;
constexpr LONG PTR_SUE_SLP_NEAREMPTY = 28;
constexpr LONG PTR_SUE_SLP_PAPEROK = 29;
// Lies above the paper codes and below the power codes from 2001, so one StatusUpdateEvent number
// identifies its cause without further context.
constexpr LONG PTR_SUE_IDLE = 1001;

// ---- Property indexes -------------------------------------------------------------------------------
// Numbers are offset by PIDX_NUMBER, texts by PIDX_STRING; printer properties
// by PIDX_PTR on top. Capabilities start at 501 within each group.

constexpr LONG PIDX_NUMBER = 0;
// Separates texts from numbers by size: an index of 1000000 or more belongs to the string calls, a
// smaller one to the number calls.
constexpr LONG PIDX_STRING = 1000000;
// Added to either group. The first printer number is 0 + 8000 + 1 = 8001, the first printer text
// 1000000 + 8000 + 1 = 1008001. The indexes below are written out as literals, so changing a base
// here does not move them.
constexpr LONG PIDX_PTR = 8000;

// Common number properties (1 to 14).
constexpr LONG PIDX_Claimed = 1;
// The number is what a caller passes to the service object, so an entry must keep its index even
// if the list is reordered or extended.
constexpr LONG PIDX_DataEventEnabled = 2;
constexpr LONG PIDX_DeviceEnabled = 3;
constexpr LONG PIDX_FreezeEvents = 4;
constexpr LONG PIDX_OutputID = 5;
constexpr LONG PIDX_ResultCode = 6;
constexpr LONG PIDX_ResultCodeExtended = 7;
constexpr LONG PIDX_ServiceObjectVersion = 8;
constexpr LONG PIDX_State = 9;
constexpr LONG PIDX_AutoDisable = 10;
constexpr LONG PIDX_BinaryConversion = 11;
constexpr LONG PIDX_DataCount = 12;
constexpr LONG PIDX_PowerNotify = 13;
constexpr LONG PIDX_PowerState = 14;

// Common capability (the first of its group; the service object answers none).
constexpr LONG PIDX_CapPowerReporting = 501;

// Common text properties (1000001 to 1000004).
constexpr LONG PIDX_CheckHealthText = 1000001;
constexpr LONG PIDX_DeviceDescription = 1000002;
constexpr LONG PIDX_DeviceName = 1000003;
constexpr LONG PIDX_ServiceObjectDescription = 1000004;

// Printer number properties (8001 to 8044).
constexpr LONG PIDXPtr_AsyncMode = 8001;
constexpr LONG PIDXPtr_CharacterSet = 8002;
constexpr LONG PIDXPtr_CoverOpen = 8003;
constexpr LONG PIDXPtr_ErrorStation = 8004;
constexpr LONG PIDXPtr_FlagWhenIdle = 8005;
constexpr LONG PIDXPtr_JrnEmpty = 8006;
constexpr LONG PIDXPtr_JrnLetterQuality = 8007;
constexpr LONG PIDXPtr_JrnLineChars = 8008;
constexpr LONG PIDXPtr_JrnLineHeight = 8009;
constexpr LONG PIDXPtr_JrnLineSpacing = 8010;
constexpr LONG PIDXPtr_JrnLineWidth = 8011;
constexpr LONG PIDXPtr_JrnNearEnd = 8012;
constexpr LONG PIDXPtr_MapMode = 8013;
constexpr LONG PIDXPtr_RecEmpty = 8014;
constexpr LONG PIDXPtr_RecLetterQuality = 8015;
constexpr LONG PIDXPtr_RecLineChars = 8016;
constexpr LONG PIDXPtr_RecLineHeight = 8017;
constexpr LONG PIDXPtr_RecLineSpacing = 8018;
constexpr LONG PIDXPtr_RecLinesToPaperCut = 8019;
constexpr LONG PIDXPtr_RecLineWidth = 8020;
constexpr LONG PIDXPtr_RecNearEnd = 8021;
constexpr LONG PIDXPtr_RecSidewaysMaxChars = 8022;
constexpr LONG PIDXPtr_RecSidewaysMaxLines = 8023;
constexpr LONG PIDXPtr_SlpEmpty = 8024;
constexpr LONG PIDXPtr_SlpLetterQuality = 8025;
constexpr LONG PIDXPtr_SlpLineChars = 8026;
constexpr LONG PIDXPtr_SlpLineHeight = 8027;
// This entry sits between line height and line spacing and has no match in the journal and receipt
// runs. Spacing is 2 after line chars for the receipt (8018 and 8016) but 3 after for the slip
// (8029 and 8026), so a station's index cannot be derived from another's by a fixed offset.
constexpr LONG PIDXPtr_SlpLinesNearEndToEnd = 8028;
constexpr LONG PIDXPtr_SlpLineSpacing = 8029;
constexpr LONG PIDXPtr_SlpLineWidth = 8030;
constexpr LONG PIDXPtr_SlpMaxLines = 8031;
constexpr LONG PIDXPtr_SlpNearEnd = 8032;
constexpr LONG PIDXPtr_SlpSidewaysMaxChars = 8033;
constexpr LONG PIDXPtr_SlpSidewaysMaxLines = 8034;
// From here on the numbers no longer go station by station; general, journal, receipt and slip
// properties mix up to 8044. A range of indexes is therefore no test for a station.
constexpr LONG PIDXPtr_ErrorLevel = 8035;
constexpr LONG PIDXPtr_RotateSpecial = 8036;
constexpr LONG PIDXPtr_CartridgeNotify = 8037;
constexpr LONG PIDXPtr_JrnCartridgeState = 8038;
constexpr LONG PIDXPtr_JrnCurrentCartridge = 8039;
constexpr LONG PIDXPtr_RecCartridgeState = 8040;
constexpr LONG PIDXPtr_RecCurrentCartridge = 8041;
constexpr LONG PIDXPtr_SlpPrintSide = 8042;
constexpr LONG PIDXPtr_SlpCartridgeState = 8043;
constexpr LONG PIDXPtr_SlpCurrentCartridge = 8044;

// Printer capabilities (8501 to 8557).
constexpr LONG PIDXPtr_CapConcurrentJrnRec = 8501;
// Capabilities use the same base plus 501 and up: 8000 + 502 = 8502. The gap after 8044 keeps them
// apart from the ordinary properties.
constexpr LONG PIDXPtr_CapConcurrentJrnSlp = 8502;
constexpr LONG PIDXPtr_CapConcurrentRecSlp = 8503;
constexpr LONG PIDXPtr_CapCoverSensor = 8504;
// Journal capabilities run from 8505 to 8514, receipt ones from 8515 to 8531 and slip ones from
// 8532 to 8547. The runs differ in length because some features, such as paper cut and stamp, are
// listed for the receipt alone.
constexpr LONG PIDXPtr_CapJrn2Color = 8505;
constexpr LONG PIDXPtr_CapJrnBold = 8506;
constexpr LONG PIDXPtr_CapJrnDhigh = 8507;
constexpr LONG PIDXPtr_CapJrnDwide = 8508;
constexpr LONG PIDXPtr_CapJrnDwideDhigh = 8509;
constexpr LONG PIDXPtr_CapJrnEmptySensor = 8510;
constexpr LONG PIDXPtr_CapJrnItalic = 8511;
constexpr LONG PIDXPtr_CapJrnNearEndSensor = 8512;
constexpr LONG PIDXPtr_CapJrnPresent = 8513;
constexpr LONG PIDXPtr_CapJrnUnderline = 8514;
constexpr LONG PIDXPtr_CapRec2Color = 8515;
constexpr LONG PIDXPtr_CapRecBarCode = 8516;
constexpr LONG PIDXPtr_CapRecBitmap = 8517;
constexpr LONG PIDXPtr_CapRecBold = 8518;
constexpr LONG PIDXPtr_CapRecDhigh = 8519;
constexpr LONG PIDXPtr_CapRecDwide = 8520;
constexpr LONG PIDXPtr_CapRecDwideDhigh = 8521;
constexpr LONG PIDXPtr_CapRecEmptySensor = 8522;
constexpr LONG PIDXPtr_CapRecItalic = 8523;
constexpr LONG PIDXPtr_CapRecLeft90 = 8524;
constexpr LONG PIDXPtr_CapRecNearEndSensor = 8525;
constexpr LONG PIDXPtr_CapRecPapercut = 8526;
constexpr LONG PIDXPtr_CapRecPresent = 8527;
constexpr LONG PIDXPtr_CapRecRight90 = 8528;
constexpr LONG PIDXPtr_CapRecRotate180 = 8529;
constexpr LONG PIDXPtr_CapRecStamp = 8530;
constexpr LONG PIDXPtr_CapRecUnderline = 8531;
constexpr LONG PIDXPtr_CapSlp2Color = 8532;
constexpr LONG PIDXPtr_CapSlpBarCode = 8533;
constexpr LONG PIDXPtr_CapSlpBitmap = 8534;
constexpr LONG PIDXPtr_CapSlpBold = 8535;
constexpr LONG PIDXPtr_CapSlpDhigh = 8536;
constexpr LONG PIDXPtr_CapSlpDwide = 8537;
constexpr LONG PIDXPtr_CapSlpDwideDhigh = 8538;
constexpr LONG PIDXPtr_CapSlpEmptySensor = 8539;
constexpr LONG PIDXPtr_CapSlpFullslip = 8540;
constexpr LONG PIDXPtr_CapSlpItalic = 8541;
constexpr LONG PIDXPtr_CapSlpLeft90 = 8542;
constexpr LONG PIDXPtr_CapSlpNearEndSensor = 8543;
constexpr LONG PIDXPtr_CapSlpPresent = 8544;
constexpr LONG PIDXPtr_CapSlpRight90 = 8545;
constexpr LONG PIDXPtr_CapSlpRotate180 = 8546;
constexpr LONG PIDXPtr_CapSlpUnderline = 8547;
// Back to a capability of the whole printer. The entries from here to the end again mix stations,
// so the receipt colour capability is at 8553, far from the other receipt ones.
constexpr LONG PIDXPtr_CapCharacterSet = 8548;
constexpr LONG PIDXPtr_CapTransaction = 8549;
constexpr LONG PIDXPtr_CapJrnCartridgeSensor = 8550;
constexpr LONG PIDXPtr_CapJrnColor = 8551;
constexpr LONG PIDXPtr_CapRecCartridgeSensor = 8552;
// Holds the PTR_COLOR bits above, unlike CapRec2Color, which is a yes or no.
constexpr LONG PIDXPtr_CapRecColor = 8553;
constexpr LONG PIDXPtr_CapRecMarkFeed = 8554;
constexpr LONG PIDXPtr_CapSlpBothSidesPrint = 8555;
constexpr LONG PIDXPtr_CapSlpCartridgeSensor = 8556;
constexpr LONG PIDXPtr_CapSlpColor = 8557;

// Printer text properties (1008001 to 1008008).
constexpr LONG PIDXPtr_CharacterSetList = 1008001;
// Built from both bases: 1000000 + 8000 + 2. Leaving off the text base would give 8002, the number
// property CharacterSet.
constexpr LONG PIDXPtr_JrnLineCharsList = 1008002;
constexpr LONG PIDXPtr_RecLineCharsList = 1008003;
constexpr LONG PIDXPtr_SlpLineCharsList = 1008004;
constexpr LONG PIDXPtr_ErrorString = 1008005;
constexpr LONG PIDXPtr_FontTypefaceList = 1008006;
constexpr LONG PIDXPtr_RecBarCodeRotationList = 1008007;
constexpr LONG PIDXPtr_SlpBarCodeRotationList = 1008008;

// ---- Property names ---------------------------------------------------------------------------------
// Every index above by the property's name, for hosts that address
// properties by name (a control object, a command-line shell).

enum class OposPropertyKind { Number, String };

// One row of the name table. It owns nothing: the name views a string literal, which lives as long
// as the program.
struct OposProperty {
  std::string_view name;
  LONG index;
  // Tells a caller that has just a name whether to use the number or the string calls. It is
  // entered by hand beside the index, and OposPropertiesAreDistinct compares names and indexes
  // alone, so a new text row has to be marked String with care.
  OposPropertyKind kind;
};

// As an inline variable the table is a single object across the program, so pointers from the
// lookups in different source files can be compared. Rows follow the order of the constants, but
// the lookups scan from the front and do not depend on it.
inline constexpr OposProperty kOposProperties[] = {
    {"Claimed", PIDX_Claimed, OposPropertyKind::Number},
    {"DataEventEnabled", PIDX_DataEventEnabled, OposPropertyKind::Number},
    {"DeviceEnabled", PIDX_DeviceEnabled, OposPropertyKind::Number},
    {"FreezeEvents", PIDX_FreezeEvents, OposPropertyKind::Number},
    {"OutputID", PIDX_OutputID, OposPropertyKind::Number},
    {"ResultCode", PIDX_ResultCode, OposPropertyKind::Number},
    {"ResultCodeExtended", PIDX_ResultCodeExtended, OposPropertyKind::Number},
    {"ServiceObjectVersion", PIDX_ServiceObjectVersion, OposPropertyKind::Number},
    {"State", PIDX_State, OposPropertyKind::Number},
    {"AutoDisable", PIDX_AutoDisable, OposPropertyKind::Number},
    {"BinaryConversion", PIDX_BinaryConversion, OposPropertyKind::Number},
    {"DataCount", PIDX_DataCount, OposPropertyKind::Number},
    {"PowerNotify", PIDX_PowerNotify, OposPropertyKind::Number},
    {"PowerState", PIDX_PowerState, OposPropertyKind::Number},
    {"CapPowerReporting", PIDX_CapPowerReporting, OposPropertyKind::Number},
    {"AsyncMode", PIDXPtr_AsyncMode, OposPropertyKind::Number},
    {"CharacterSet", PIDXPtr_CharacterSet, OposPropertyKind::Number},
    {"CoverOpen", PIDXPtr_CoverOpen, OposPropertyKind::Number},
    {"ErrorStation", PIDXPtr_ErrorStation, OposPropertyKind::Number},
    {"FlagWhenIdle", PIDXPtr_FlagWhenIdle, OposPropertyKind::Number},
    {"JrnEmpty", PIDXPtr_JrnEmpty, OposPropertyKind::Number},
    {"JrnLetterQuality", PIDXPtr_JrnLetterQuality, OposPropertyKind::Number},
    {"JrnLineChars", PIDXPtr_JrnLineChars, OposPropertyKind::Number},
    {"JrnLineHeight", PIDXPtr_JrnLineHeight, OposPropertyKind::Number},
    {"JrnLineSpacing", PIDXPtr_JrnLineSpacing, OposPropertyKind::Number},
    {"JrnLineWidth", PIDXPtr_JrnLineWidth, OposPropertyKind::Number},
    {"JrnNearEnd", PIDXPtr_JrnNearEnd, OposPropertyKind::Number},
    {"MapMode", PIDXPtr_MapMode, OposPropertyKind::Number},
    {"RecEmpty", PIDXPtr_RecEmpty, OposPropertyKind::Number},
    {"RecLetterQuality", PIDXPtr_RecLetterQuality, OposPropertyKind::Number},
    {"RecLineChars", PIDXPtr_RecLineChars, OposPropertyKind::Number},
    {"RecLineHeight", PIDXPtr_RecLineHeight, OposPropertyKind::Number},
    {"RecLineSpacing", PIDXPtr_RecLineSpacing, OposPropertyKind::Number},
    {"RecLinesToPaperCut", PIDXPtr_RecLinesToPaperCut, OposPropertyKind::Number},
    {"RecLineWidth", PIDXPtr_RecLineWidth, OposPropertyKind::Number},
    {"RecNearEnd", PIDXPtr_RecNearEnd, OposPropertyKind::Number},
    {"RecSidewaysMaxChars", PIDXPtr_RecSidewaysMaxChars, OposPropertyKind::Number},
    {"RecSidewaysMaxLines", PIDXPtr_RecSidewaysMaxLines, OposPropertyKind::Number},
    {"SlpEmpty", PIDXPtr_SlpEmpty, OposPropertyKind::Number},
    {"SlpLetterQuality", PIDXPtr_SlpLetterQuality, OposPropertyKind::Number},
    {"SlpLineChars", PIDXPtr_SlpLineChars, OposPropertyKind::Number},
    {"SlpLineHeight", PIDXPtr_SlpLineHeight, OposPropertyKind::Number},
    {"SlpLinesNearEndToEnd", PIDXPtr_SlpLinesNearEndToEnd, OposPropertyKind::Number},
    {"SlpLineSpacing", PIDXPtr_SlpLineSpacing, OposPropertyKind::Number},
    {"SlpLineWidth", PIDXPtr_SlpLineWidth, OposPropertyKind::Number},
    {"SlpMaxLines", PIDXPtr_SlpMaxLines, OposPropertyKind::Number},
    {"SlpNearEnd", PIDXPtr_SlpNearEnd, OposPropertyKind::Number},
    {"SlpSidewaysMaxChars", PIDXPtr_SlpSidewaysMaxChars, OposPropertyKind::Number},
    {"SlpSidewaysMaxLines", PIDXPtr_SlpSidewaysMaxLines, OposPropertyKind::Number},
    {"ErrorLevel", PIDXPtr_ErrorLevel, OposPropertyKind::Number},
    {"RotateSpecial", PIDXPtr_RotateSpecial, OposPropertyKind::Number},
    {"CartridgeNotify", PIDXPtr_CartridgeNotify, OposPropertyKind::Number},
    {"JrnCartridgeState", PIDXPtr_JrnCartridgeState, OposPropertyKind::Number},
    {"JrnCurrentCartridge", PIDXPtr_JrnCurrentCartridge, OposPropertyKind::Number},
    {"RecCartridgeState", PIDXPtr_RecCartridgeState, OposPropertyKind::Number},
    {"RecCurrentCartridge", PIDXPtr_RecCurrentCartridge, OposPropertyKind::Number},
    {"SlpPrintSide", PIDXPtr_SlpPrintSide, OposPropertyKind::Number},
    {"SlpCartridgeState", PIDXPtr_SlpCartridgeState, OposPropertyKind::Number},
    {"SlpCurrentCartridge", PIDXPtr_SlpCurrentCartridge, OposPropertyKind::Number},
    {"CapConcurrentJrnRec", PIDXPtr_CapConcurrentJrnRec, OposPropertyKind::Number},
    {"CapConcurrentJrnSlp", PIDXPtr_CapConcurrentJrnSlp, OposPropertyKind::Number},
    {"CapConcurrentRecSlp", PIDXPtr_CapConcurrentRecSlp, OposPropertyKind::Number},
    {"CapCoverSensor", PIDXPtr_CapCoverSensor, OposPropertyKind::Number},
    {"CapJrn2Color", PIDXPtr_CapJrn2Color, OposPropertyKind::Number},
    {"CapJrnBold", PIDXPtr_CapJrnBold, OposPropertyKind::Number},
    {"CapJrnDhigh", PIDXPtr_CapJrnDhigh, OposPropertyKind::Number},
    {"CapJrnDwide", PIDXPtr_CapJrnDwide, OposPropertyKind::Number},
    {"CapJrnDwideDhigh", PIDXPtr_CapJrnDwideDhigh, OposPropertyKind::Number},
    {"CapJrnEmptySensor", PIDXPtr_CapJrnEmptySensor, OposPropertyKind::Number},
    {"CapJrnItalic", PIDXPtr_CapJrnItalic, OposPropertyKind::Number},
    {"CapJrnNearEndSensor", PIDXPtr_CapJrnNearEndSensor, OposPropertyKind::Number},
    {"CapJrnPresent", PIDXPtr_CapJrnPresent, OposPropertyKind::Number},
    {"CapJrnUnderline", PIDXPtr_CapJrnUnderline, OposPropertyKind::Number},
    {"CapRec2Color", PIDXPtr_CapRec2Color, OposPropertyKind::Number},
    {"CapRecBarCode", PIDXPtr_CapRecBarCode, OposPropertyKind::Number},
    {"CapRecBitmap", PIDXPtr_CapRecBitmap, OposPropertyKind::Number},
    {"CapRecBold", PIDXPtr_CapRecBold, OposPropertyKind::Number},
    {"CapRecDhigh", PIDXPtr_CapRecDhigh, OposPropertyKind::Number},
    {"CapRecDwide", PIDXPtr_CapRecDwide, OposPropertyKind::Number},
    {"CapRecDwideDhigh", PIDXPtr_CapRecDwideDhigh, OposPropertyKind::Number},
    {"CapRecEmptySensor", PIDXPtr_CapRecEmptySensor, OposPropertyKind::Number},
    {"CapRecItalic", PIDXPtr_CapRecItalic, OposPropertyKind::Number},
    {"CapRecLeft90", PIDXPtr_CapRecLeft90, OposPropertyKind::Number},
    {"CapRecNearEndSensor", PIDXPtr_CapRecNearEndSensor, OposPropertyKind::Number},
    {"CapRecPapercut", PIDXPtr_CapRecPapercut, OposPropertyKind::Number},
    {"CapRecPresent", PIDXPtr_CapRecPresent, OposPropertyKind::Number},
    {"CapRecRight90", PIDXPtr_CapRecRight90, OposPropertyKind::Number},
    {"CapRecRotate180", PIDXPtr_CapRecRotate180, OposPropertyKind::Number},
    {"CapRecStamp", PIDXPtr_CapRecStamp, OposPropertyKind::Number},
    {"CapRecUnderline", PIDXPtr_CapRecUnderline, OposPropertyKind::Number},
    {"CapSlp2Color", PIDXPtr_CapSlp2Color, OposPropertyKind::Number},
    {"CapSlpBarCode", PIDXPtr_CapSlpBarCode, OposPropertyKind::Number},
    {"CapSlpBitmap", PIDXPtr_CapSlpBitmap, OposPropertyKind::Number},
    {"CapSlpBold", PIDXPtr_CapSlpBold, OposPropertyKind::Number},
    {"CapSlpDhigh", PIDXPtr_CapSlpDhigh, OposPropertyKind::Number},
    {"CapSlpDwide", PIDXPtr_CapSlpDwide, OposPropertyKind::Number},
    {"CapSlpDwideDhigh", PIDXPtr_CapSlpDwideDhigh, OposPropertyKind::Number},
    {"CapSlpEmptySensor", PIDXPtr_CapSlpEmptySensor, OposPropertyKind::Number},
    {"CapSlpFullslip", PIDXPtr_CapSlpFullslip, OposPropertyKind::Number},
    {"CapSlpItalic", PIDXPtr_CapSlpItalic, OposPropertyKind::Number},
    {"CapSlpLeft90", PIDXPtr_CapSlpLeft90, OposPropertyKind::Number},
    {"CapSlpNearEndSensor", PIDXPtr_CapSlpNearEndSensor, OposPropertyKind::Number},
    {"CapSlpPresent", PIDXPtr_CapSlpPresent, OposPropertyKind::Number},
    {"CapSlpRight90", PIDXPtr_CapSlpRight90, OposPropertyKind::Number},
    {"CapSlpRotate180", PIDXPtr_CapSlpRotate180, OposPropertyKind::Number},
    {"CapSlpUnderline", PIDXPtr_CapSlpUnderline, OposPropertyKind::Number},
    {"CapCharacterSet", PIDXPtr_CapCharacterSet, OposPropertyKind::Number},
    {"CapTransaction", PIDXPtr_CapTransaction, OposPropertyKind::Number},
    {"CapJrnCartridgeSensor", PIDXPtr_CapJrnCartridgeSensor, OposPropertyKind::Number},
    {"CapJrnColor", PIDXPtr_CapJrnColor, OposPropertyKind::Number},
    {"CapRecCartridgeSensor", PIDXPtr_CapRecCartridgeSensor, OposPropertyKind::Number},
    {"CapRecColor", PIDXPtr_CapRecColor, OposPropertyKind::Number},
    {"CapRecMarkFeed", PIDXPtr_CapRecMarkFeed, OposPropertyKind::Number},
    {"CapSlpBothSidesPrint", PIDXPtr_CapSlpBothSidesPrint, OposPropertyKind::Number},
    {"CapSlpCartridgeSensor", PIDXPtr_CapSlpCartridgeSensor, OposPropertyKind::Number},
    {"CapSlpColor", PIDXPtr_CapSlpColor, OposPropertyKind::Number},
    {"CheckHealthText", PIDX_CheckHealthText, OposPropertyKind::String},
    {"DeviceDescription", PIDX_DeviceDescription, OposPropertyKind::String},
    {"DeviceName", PIDX_DeviceName, OposPropertyKind::String},
    {"ServiceObjectDescription", PIDX_ServiceObjectDescription, OposPropertyKind::String},
    {"CharacterSetList", PIDXPtr_CharacterSetList, OposPropertyKind::String},
    {"JrnLineCharsList", PIDXPtr_JrnLineCharsList, OposPropertyKind::String},
    {"RecLineCharsList", PIDXPtr_RecLineCharsList, OposPropertyKind::String},
    {"SlpLineCharsList", PIDXPtr_SlpLineCharsList, OposPropertyKind::String},
    {"ErrorString", PIDXPtr_ErrorString, OposPropertyKind::String},
    {"FontTypefaceList", PIDXPtr_FontTypefaceList, OposPropertyKind::String},
    {"RecBarCodeRotationList", PIDXPtr_RecBarCodeRotationList, OposPropertyKind::String},
    {"SlpBarCodeRotationList", PIDXPtr_SlpBarCodeRotationList, OposPropertyKind::String},
};

// The property of that name (exact, case-sensitive), or nullptr.
constexpr const OposProperty* FindOposProperty(std::string_view name) {
  // A text argument selects this overload and an integer the one below. "AsyncMode" finds index
  // 8001; "asyncmode", a name with its PIDXPtr_ prefix and an empty name match no row and end in
  // nullptr.
  for (const OposProperty& property : kOposProperties) {
    // Points into the table itself, so the result stays valid for the whole run and must not be
    // freed.
    if (property.name == name) return &property;
  }
  return nullptr;
}

// The property of that index, or nullptr.
constexpr const OposProperty* FindOposProperty(LONG index) {
  for (const OposProperty& property : kOposProperties) {
    // Compares the full index, offsets included: 8016 finds RecLineChars, whereas 16 finds
    // nothing. The bare bases 0, 8000 and 1000000 are not properties either and give nullptr.
    if (property.index == index) return &property;
  }
  return nullptr;
}

// No two entries share a name or an index.
constexpr bool OposPropertiesAreDistinct() {
  // Taken from the array, so a new row is covered without touching this function.
  constexpr size_t n = sizeof(kOposProperties) / sizeof(kOposProperties[0]);
  for (size_t i = 0; i < n; ++i) {
    // Starting after i compares each pair once and keeps a row from being compared with itself.
    for (size_t j = i + 1; j < n; ++j) {
      // The views compare by characters, not by address, so the same name written in two rows is
      // caught.
      if (kOposProperties[i].name == kOposProperties[j].name) return false;
      // With a shared index the lookup by number would stop at the first row and the second could
      // not be found that way.
      if (kOposProperties[i].index == kOposProperties[j].index) return false;
    }
  }
  return true;
}
// Runs during compilation, so a duplicated row stops the build of each source file that includes
// this header and costs nothing at run time.
static_assert(OposPropertiesAreDistinct());
// Pins an index in the middle of the printer numbers. An entry inserted or dropped before it with
// the rest renumbered would break this line.
static_assert(PIDXPtr_RecLineChars == 8016);
// The last ordinary printer number, so a shift anywhere in a renumbered run from 8001 shows up
// here.
static_assert(PIDXPtr_SlpCurrentCartridge == 8044);
// Does the same for the end of the capabilities, 8000 + 557.
static_assert(PIDXPtr_CapSlpColor == 8557);
// The last text index, 1000000 + 8000 + 8, which also confirms that both offsets went into the
// literal.
static_assert(PIDXPtr_SlpBarCodeRotationList == 1008008);
