' Prints a sample receipt through the OPOS POSPrinter control object, as a
' POS application would: cscript //nologo receipt.vbs [DEVICE [BITMAP]]
' (DEVICE defaults to KX510; BITMAP, a .bmp file, is printed below the
' receipt when given). Each call prints one line as opos-shell prints it:
'   NAME -> RESULT (ResultCode N)          a method
'   NAME -> VALUE                          a property read
'   NAME -> VALUE (ResultCode N)           a property set, the value read back
' and the last line says whether every call succeeded. Exit status: 0 every
' call succeeded, 1 some failed, 3 the control object could not be created.
Option Explicit
On Error Resume Next

Const PTR_S_RECEIPT = 2
Const PTR_BCS_JAN13 = 104
Const PTR_BC_CENTER = -2
Const PTR_BC_TEXT_BELOW = -13
Const PTR_BM_ASIS = -11
Const PTR_BM_CENTER = -2
Const PTR_CP_FULLCUT = 100
Const OPOS_CH_INTERNAL = 1

Dim ESC : ESC = Chr(27)
Dim calls : calls = 0
Dim failed : failed = 0
Dim printer

Dim device : device = "KX510"
Dim bitmap : bitmap = ""
If WScript.Arguments.Count > 0 Then device = WScript.Arguments(0)
If WScript.Arguments.Count > 1 Then bitmap = WScript.Arguments(1)

Set printer = CreateObject("OPOS.POSPrinter")
If Err.Number <> 0 Then
  WScript.Echo "receipt.vbs: cannot create OPOS.POSPrinter: error " & Err.Number & " " & Err.Description
  WScript.Quit 3
End If

' A text as opos-shell quotes it.
Function Quote(text)
  Dim out, i, c
  out = """"
  For i = 1 To Len(text)
    c = Mid(text, i, 1)
    Select Case c
      Case vbLf : out = out & "\n"
      Case vbTab : out = out & "\t"
      Case vbCr : out = out & "\r"
      Case "\" : out = out & "\\"
      Case """" : out = out & "\"""
      Case Else
        If Asc(c) < 32 Or Asc(c) = 127 Then
          out = out & "\x" & Right("0" & Hex(Asc(c)), 2)
        Else
          out = out & c
        End If
    End Select
  Next
  Quote = out & """"
End Function

Function Shown(value)
  Select Case VarType(value)
    Case vbBoolean : If value Then Shown = "true" Else Shown = "false"
    Case vbString : Shown = Quote(value)
    Case Else : Shown = CStr(value)
  End Select
End Function

' The ResultCode (and ResultCodeExtended when it is not 0) after a call.
Function Codes()
  On Error Resume Next
  Dim rc, extended
  rc = printer.ResultCode
  extended = printer.ResultCodeExtended
  Codes = " (ResultCode " & rc
  If extended <> 0 Then Codes = Codes & ", ResultCodeExtended " & extended
  Codes = Codes & ")"
  If Err.Number <> 0 Or rc <> 0 Then failed = failed + 1
End Function

' Each call is a statement of its own, its result in r, and then one of these:
' what the call raised (Err) is counted as a failure and printed instead.
Function Raised(name)
  Raised = (Err.Number <> 0)
  calls = calls + 1
  If Raised Then
    WScript.Echo name & ": error " & Err.Number & " " & Err.Description
    failed = failed + 1
    Err.Clear
  End If
End Function

' A method's result.
Sub Called(name, result)
  If Not Raised(name) Then WScript.Echo name & " -> " & result & Codes()
End Sub

' A property read.
Sub Read(name, value)
  If Not Raised(name) Then WScript.Echo name & " -> " & Shown(value)
End Sub

' A property set, and its value read back.
Sub Wrote(name, value)
  If Not Raised(name) Then WScript.Echo name & " -> " & Shown(value) & Codes()
End Sub

Sub PrintNormal(data)
  Dim r
  r = printer.PrintNormal(PTR_S_RECEIPT, data)
  Called "PrintNormal", r
End Sub

' LABEL and AMOUNT at the two ends of a line of WIDTH characters.
Function Padded(label, amount, width)
  Dim blanks : blanks = width - Len(label) - Len(amount)
  If blanks < 0 Then blanks = 0
  Padded = label & Space(blanks) & amount
End Function

' Dollars with two decimals, whatever the locale.
Function Amount(value)
  Dim cents : cents = Round(value * 100)
  Amount = "$" & (cents \ 100) & "." & Right("0" & (cents Mod 100), 2)
End Function

Dim r, width, dots, feed
r = printer.Open(device)
Called "Open", r
r = printer.ClaimDevice(1000)
Called "ClaimDevice", r
printer.DeviceEnabled = True
r = printer.DeviceEnabled
Wrote "DeviceEnabled", r
r = printer.DeviceDescription
Read "DeviceDescription", r
r = printer.DeviceName
Read "DeviceName", r
width = printer.RecLineChars
Read "RecLineChars", width
dots = printer.RecLineWidth
Read "RecLineWidth", dots
feed = printer.RecLinesToPaperCut
Read "RecLinesToPaperCut", feed
r = printer.CapRecBarCode
Read "CapRecBarCode", r

PrintNormal ESC & "|500uF"
PrintNormal ESC & "|N" & "123xxstreet,xxxcity,xxxxstate " & vbLf
PrintNormal ESC & "|rA" & "TEL 9999-99-9999   C#2" & vbLf
PrintNormal ESC & "|200uF"
PrintNormal ESC & "|cA" & "January 04, 2027  AM 10:30" & vbLf
PrintNormal ESC & "|500uF"
Dim items : items = Array("apples", 10, "grapes", 20, "bananas", 30, "lemons", 40, "oranges", 50)
Dim subtotal : subtotal = 0
Dim i
For i = 0 To UBound(items) Step 2
  subtotal = subtotal + items(i + 1)
  PrintNormal Padded(items(i), Amount(items(i + 1)), width) & vbLf
Next
PrintNormal ESC & "|200uF"
PrintNormal ESC & "|bC" & Padded("Before adding tax", Amount(subtotal), width) & vbLf
PrintNormal ESC & "|N" & ESC & "|uC" & Padded("tax   5.0%", Amount(subtotal * 0.05), width) & vbLf
Dim total : total = subtotal * 1.05
' Double wide: half the line's characters.
PrintNormal ESC & "|N" & ESC & "|bC" & ESC & "|2C" & Padded("total", Amount(total), width \ 2) & vbLf
PrintNormal ESC & "|N" & Padded("Customer's payment", Amount(200), width) & vbLf
PrintNormal Padded("Change", Amount(200 - total), width) & vbLf
PrintNormal ESC & "|500uF"
r = printer.PrintBarCode(PTR_S_RECEIPT, "4902720005074", PTR_BCS_JAN13, 1000, dots, PTR_BC_CENTER, PTR_BC_TEXT_BELOW)
Called "PrintBarCode", r
If bitmap <> "" Then
  r = printer.PrintBitmap(PTR_S_RECEIPT, bitmap, PTR_BM_ASIS, PTR_BM_CENTER)
  Called "PrintBitmap", r
End If
PrintNormal ESC & "|" & feed & "lF"
r = printer.CutPaper(PTR_CP_FULLCUT)
Called "CutPaper", r
r = printer.CheckHealth(OPOS_CH_INTERNAL)
Called "CheckHealth", r
r = printer.CheckHealthText
Read "CheckHealthText", r
r = printer.State
Read "State", r
printer.DeviceEnabled = False
r = printer.DeviceEnabled
Wrote "DeviceEnabled", r
r = printer.ReleaseDevice()
Called "ReleaseDevice", r
r = printer.Close()
Called "Close", r

If failed = 0 Then
  WScript.Echo "receipt.vbs: " & calls & " calls, every one succeeded"
  WScript.Quit 0
End If
WScript.Echo "receipt.vbs: " & failed & " of " & calls & " calls failed"
WScript.Quit 1
