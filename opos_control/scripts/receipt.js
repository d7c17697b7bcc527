// receipt.vbs in JScript: the same receipt through the OPOS POSPrinter control
// object, the same lines, the same exit status.
//   cscript //nologo receipt.js [DEVICE [BITMAP]]
var PTR_S_RECEIPT = 2, PTR_BCS_JAN13 = 104, PTR_BC_CENTER = -2, PTR_BC_TEXT_BELOW = -13;
var PTR_BM_ASIS = -11, PTR_BM_CENTER = -2, PTR_CP_FULLCUT = 100, OPOS_CH_INTERNAL = 1;
var ESC = String.fromCharCode(27), LF = "\n";
var calls = 0, failed = 0;
var args = WScript.Arguments;
var device = args.length > 0 ? args.Item(0) : "KX510";
var bitmap = args.length > 1 ? args.Item(1) : "";

var printer;
try {
  printer = new ActiveXObject("OPOS.POSPrinter");
} catch (e) {
  WScript.Echo("receipt.js: cannot create OPOS.POSPrinter: error " + (e.number & 0xFFFF) + " " + e.description);
  WScript.Quit(3);
}

// A text as opos-shell quotes it.
function quote(text) {
  var out = "\"";
  for (var i = 0; i < text.length; ++i) {
    var c = text.charAt(i), code = text.charCodeAt(i);
    if (c == "\n") out += "\\n";
    else if (c == "\t") out += "\\t";
    else if (c == "\r") out += "\\r";
    else if (c == "\\") out += "\\\\";
    else if (c == "\"") out += "\\\"";
    else if (code < 32 || code == 127) out += "\\x" + (code < 16 ? "0" : "") + code.toString(16).toUpperCase();
    else out += c;
  }
  return out + "\"";
}

function shown(value) {
  if (typeof value == "boolean") return value ? "true" : "false";
  if (typeof value == "string") return quote(value);
  return String(value);
}

function codes() {
  try {
    var rc = printer.ResultCode, extended = printer.ResultCodeExtended;
    if (rc != 0) ++failed;
    return " (ResultCode " + rc + (extended != 0 ? ", ResultCodeExtended " + extended : "") + ")";
  } catch (e) {
    ++failed;
    return " (ResultCode: error " + (e.number & 0xFFFF) + " " + e.description + ")";
  }
}

// Runs one call: what it raised is counted as a failure and printed instead of
// its line; KIND is "method", "read" or "set" (the value read back).
function call(name, kind, action) {
  ++calls;
  try {
    var value = action();
    WScript.Echo(name + " -> " + (kind == "method" ? value : shown(value)) + (kind == "read" ? "" : codes()));
    return value;
  } catch (e) {
    WScript.Echo(name + ": error " + (e.number & 0xFFFF) + " " + e.description);
    ++failed;
    return undefined;
  }
}

function method(name, action) { return call(name, "method", action); }
function read(name) { return call(name, "read", function () { return printer[name]; }); }
function set(name, value) { return call(name, "set", function () { printer[name] = value; return printer[name]; }); }
function printNormal(data) { method("PrintNormal", function () { return printer.PrintNormal(PTR_S_RECEIPT, data); }); }

function padded(label, amount, width) {
  var line = label;
  for (var blanks = width - label.length - amount.length; blanks > 0; --blanks) line += " ";
  return line + amount;
}

function amount(value) {
  var cents = Math.round(value * 100), rest = cents % 100;
  return "$" + Math.floor(cents / 100) + "." + (rest < 10 ? "0" : "") + rest;
}

method("Open", function () { return printer.Open(device); });
method("ClaimDevice", function () { return printer.ClaimDevice(1000); });
set("DeviceEnabled", true);
read("DeviceDescription");
read("DeviceName");
var width = read("RecLineChars");
var dots = read("RecLineWidth");
var feed = read("RecLinesToPaperCut");
read("CapRecBarCode");

printNormal(ESC + "|500uF");
printNormal(ESC + "|N" + "123xxstreet,xxxcity,xxxxstate " + LF);
printNormal(ESC + "|rA" + "TEL 9999-99-9999   C#2" + LF);
printNormal(ESC + "|200uF");
printNormal(ESC + "|cA" + "January 04, 2027  AM 10:30" + LF);
printNormal(ESC + "|500uF");
var items = [["apples", 10], ["grapes", 20], ["bananas", 30], ["lemons", 40], ["oranges", 50]];
var subtotal = 0;
for (var i = 0; i < items.length; ++i) {
  subtotal += items[i][1];
  printNormal(padded(items[i][0], amount(items[i][1]), width) + LF);
}
printNormal(ESC + "|200uF");
printNormal(ESC + "|bC" + padded("Before adding tax", amount(subtotal), width) + LF);
printNormal(ESC + "|N" + ESC + "|uC" + padded("tax   5.0%", amount(subtotal * 0.05), width) + LF);
var total = subtotal * 1.05;
// Double wide: half the line's characters.
printNormal(ESC + "|N" + ESC + "|bC" + ESC + "|2C" + padded("total", amount(total), Math.floor(width / 2)) + LF);
printNormal(ESC + "|N" + padded("Customer's payment", amount(200), width) + LF);
printNormal(padded("Change", amount(200 - total), width) + LF);
printNormal(ESC + "|500uF");
method("PrintBarCode", function () {
  return printer.PrintBarCode(PTR_S_RECEIPT, "4902720005074", PTR_BCS_JAN13, 1000, dots, PTR_BC_CENTER, PTR_BC_TEXT_BELOW);
});
if (bitmap != "") {
  method("PrintBitmap", function () { return printer.PrintBitmap(PTR_S_RECEIPT, bitmap, PTR_BM_ASIS, PTR_BM_CENTER); });
}
printNormal(ESC + "|" + feed + "lF");
method("CutPaper", function () { return printer.CutPaper(PTR_CP_FULLCUT); });
method("CheckHealth", function () { return printer.CheckHealth(OPOS_CH_INTERNAL); });
read("CheckHealthText");
read("State");
set("DeviceEnabled", false);
method("ReleaseDevice", function () { return printer.ReleaseDevice(); });
method("Close", function () { return printer.Close(); });

if (failed == 0) {
  WScript.Echo("receipt.js: " + calls + " calls, every one succeeded");
  WScript.Quit(0);
}
WScript.Echo("receipt.js: " + failed + " of " + calls + " calls failed");
WScript.Quit(1);
