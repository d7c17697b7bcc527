// What became of the bytes a method sent to its port.
#pragma once

namespace tovek::so {

// Ordered from best to worst: a method's output is as bad as its worst byte.
enum class Delivery {
  Delivered,  // reached the port, or dropped on purpose (the serial port a cut closed)
  TimedOut,   // not taken within the port's bound
  NoPort,     // written to the configured serial port while closed because its open failed
};

inline Delivery Worse(Delivery a, Delivery b) { return a > b ? a : b; }

}  // namespace tovek::so
