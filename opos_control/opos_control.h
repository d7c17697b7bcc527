// The thin OPOS POSPrinter control object (module OPOSPOSPrinter): what a host
// needs to create it and to receive its events.
//
// A host creates the control with CoCreateInstance(CLSID_OPOSPOSPrinter, ...,
// IID_IDispatch) and calls it through IDispatch by dispatch id or by name
// (GetIDsOfNames, ASCII case-insensitive). Every POSPrinter method and property
// of the OPOS standard is a member under its standard name; the methods return
// their OPOS result as VT_I4 in the Invoke result. Number properties are VT_I4,
// boolean ones VT_BOOL (a boolean set reaches the service object as 1 or 0),
// texts VT_BSTR; read-only properties refuse a put with DISP_E_MEMBERNOTFOUND.
//
// Open(name) reads the ProgID of the device's service object (the default
// value of HKEY_LOCAL_MACHINE\<kOposPOSPrinterDeviceKey>\<name>), creates it
// and calls its OpenService with "POSPrinter", the name and the control's own
// dispatch interface. Failures leave the control closed and are told by the
// result, ResultCode and OpenResult (codes below), and in words by the
// property OpenResultDescription: no such device OPOS_E_NOEXIST (109), a
// service object that cannot be found or created OPOS_E_NOSERVICE (104).
// Close calls CloseService and releases the service object; releasing an open
// control closes it too.
//
// ResultCode and ResultCodeExtended read the service object's properties while
// it is open; otherwise, and after a call that the control answered itself,
// they give the control's own codes. While closed, methods return
// OPOS_E_CLOSED (101) and set ResultCode to it, property reads give 0, false
// or an empty text (State gives OPOS_S_CLOSED), and puts are dropped.
// FreezeEvents and the control's own members work at any time.
//
// Events: the host hands the control an IDispatch of its own with the method
// SetEventSink (VT_DISPATCH; VT_EMPTY or a null dispatch removes it). The
// control then calls that sink's Invoke with DISPATCH_METHOD and the dispatch
// ids below (GetIDsOfNames of the sink is never used):
//   StatusUpdateEvent (5):   Data (VT_I4)
//   OutputCompleteEvent (4): OutputID (VT_I4)
//   ErrorEvent (3):          ResultCode, ResultCodeExtended, ErrorLocus (VT_I4),
//                            ErrorResponse (VT_BYREF | VT_I4, in/out)
// The control holds a reference to the sink until it is replaced or the control
// goes; without a sink, events are dropped. Events are delivered on the thread
// of the call during which the service object raised them, as they arrive (so
// before that call returns). While FreezeEvents is true they are held in order
// and delivered when FreezeEvents becomes false (the service object is told
// through COFreezeEvents as well).
//
// ErrorEvent is raised when the service object reports an error with
// "SOError"; the host's ErrorResponse goes back to it. A held ErrorEvent cannot
// wait for the host: the service object gets its ErrorResponse back unchanged.
// The control raises no ErrorEvent of its own: every method of the service
// object finishes before it returns and reports through its result and
// ResultCode, so there is no later failure to tell.
#pragma once

#include "platform/com/com.h"

// {CCB90152-B81E-11D2-AB74-0040054C3719}
inline constexpr CLSID CLSID_OPOSPOSPrinter = {0xCCB90152, 0xB81E, 0x11D2,
                                               {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};
inline constexpr char kOposPOSPrinterProgId[] = "OPOS.POSPrinter";

// The registry key below HKEY_LOCAL_MACHINE under which each device name has a
// key whose default value is the ProgID of its service object.
inline constexpr char kOposPOSPrinterDeviceKey[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";

// Dispatch ids of the events on the host's sink.
inline constexpr DISPID kDispidDataEvent = 1;  // not raised by a printer
inline constexpr DISPID kDispidDirectIOEvent = 2;  // not raised by this control
inline constexpr DISPID kDispidErrorEvent = 3;
inline constexpr DISPID kDispidOutputCompleteEvent = 4;
inline constexpr DISPID kDispidStatusUpdateEvent = 5;

// Members of the control that are not part of the OPOS standard.
inline constexpr DISPID kDispidSetEventSink = 1001;
// Text: why the last Open failed (empty after a successful Open).
inline constexpr DISPID kDispidOpenResultDescription = 1002;

// Values of the OpenResult property (the standard's OPOS_OR_ codes): why Open
// failed, 0 after a successful Open.
inline constexpr LONG OPOS_OR_ALREADYOPEN = 301;  // ResultCode OPOS_E_ILLEGAL
inline constexpr LONG OPOS_OR_REGBADNAME = 302;   // no registry key for the name: OPOS_E_NOEXIST
inline constexpr LONG OPOS_OR_REGPROGID = 303;    // no usable ProgID there: OPOS_E_NOSERVICE
inline constexpr LONG OPOS_OR_CREATE = 304;       // the service object could not be created: OPOS_E_NOSERVICE
inline constexpr LONG OPOS_OR_BADIF = 305;        // it has no working OpenService: OPOS_E_NOSERVICE
inline constexpr LONG OPOS_OR_FAILEDOPEN = 306;   // OpenService reported a failure: its code
