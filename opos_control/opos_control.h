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
// Events: the control answers IConnectionPointContainer with one connection
// point, that of the dispinterface _IOPOSPOSPrinterEvents
// (DIID__IOPOSPOSPrinterEvents; EnumConnectionPoints lists it,
// FindConnectionPoint finds it by that id). A host advises an object that
// answers that id or IDispatch, and the control calls each advised sink's
// Invoke with DISPATCH_METHOD and the dispatch ids below (GetIDsOfNames of a
// sink is never used), in the order they were advised:
//   DataEvent (1):           Status (VT_I4)
//   DirectIOEvent (2):       EventNumber (VT_I4), pData (VT_BYREF | VT_I4, in/out),
//                            pString (VT_BYREF | VT_BSTR, in/out)
//   ErrorEvent (3):          ResultCode, ResultCodeExtended, ErrorLocus (VT_I4),
//                            ErrorResponse (VT_BYREF | VT_I4, in/out)
//   OutputCompleteEvent (4): OutputID (VT_I4)
//   StatusUpdateEvent (5):   Data (VT_I4)
// The point holds a reference to each sink until it is unadvised or the
// control goes; without a sink, events are dropped. The service object raises
// an event by calling the control's SOData, SODirectIO, SOError,
// SOOutputComplete or SOStatusUpdate. An event it raises on the thread that
// created the control (a service object raises them while its method runs)
// is delivered at once, so before that call returns, and the host's answers
// (ErrorResponse, DirectIO's data and text) go back to the service object.
// One raised on any other thread is held and delivered, in order, on the
// creating thread when that thread next calls the control. While
// FreezeEvents is true events are held in order and delivered when it
// becomes false (the service object is told through COFreezeEvents as well).
// A held event cannot wait for the host: the service object gets its answers
// back unchanged.
//
// ErrorEvent is raised when the service object reports an error with
// "SOError". The control raises no ErrorEvent of its own: every method of the
// service object finishes before it returns and reports through its result
// and ResultCode, so there is no later failure to tell.
#pragma once

#include "platform/com/com.h"

// {CCB90152-B81E-11D2-AB74-0040054C3719}
inline constexpr CLSID CLSID_OPOSPOSPrinter = {0xCCB90152, 0xB81E, 0x11D2,
                                               {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};
inline constexpr char kOposPOSPrinterProgId[] = "OPOS.POSPrinter";

// The registry key below HKEY_LOCAL_MACHINE under which each device name has a
// key whose default value is the ProgID of its service object.
inline constexpr char kOposPOSPrinterDeviceKey[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";

// {A8F1290E-D5C1-46AA-BF51-45F418BD1C98}: the control's dispinterface,
// IOPOSPOSPrinter (OPOSPOSPrinter.idl), which QueryInterface answers too.
inline constexpr IID DIID_IOPOSPOSPrinter = {0xA8F1290E, 0xD5C1, 0x46AA, {0xBF, 0x51, 0x45, 0xF4, 0x18, 0xBD, 0x1C, 0x98}};
// {6433A885-44ED-443D-9864-45AF939FFD83}: the type library of the module.
inline constexpr GUID LIBID_OPOSPOSPrinterLib = {0x6433A885, 0x44ED, 0x443D,
                                                 {0x98, 0x64, 0x45, 0xAF, 0x93, 0x9F, 0xFD, 0x83}};
// {1E266E2D-E055-44D3-B991-D38E083695F7}: the dispinterface of the control's
// events, _IOPOSPOSPrinterEvents.
inline constexpr IID DIID__IOPOSPOSPrinterEvents = {0x1E266E2D, 0xE055, 0x44D3,
                                                    {0xB9, 0x91, 0xD3, 0x8E, 0x08, 0x36, 0x95, 0xF7}};

// Dispatch ids of the events on the host's sink.
inline constexpr DISPID kDispidDataEvent = 1;
inline constexpr DISPID kDispidDirectIOEvent = 2;
inline constexpr DISPID kDispidErrorEvent = 3;
inline constexpr DISPID kDispidOutputCompleteEvent = 4;
inline constexpr DISPID kDispidStatusUpdateEvent = 5;

// Members of the control that are not part of the OPOS standard.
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
