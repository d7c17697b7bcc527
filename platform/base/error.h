// The one shape of a failure at the toolkit's boundaries: what failed, on
// which port or file, and why.
//
// A layer returns it (Result<T>, or Status for a call without a value). The
// layer above may name the subject as it knows it, a COM port for the device
// behind it (About), or add what it was doing, but never takes the text
// apart: the text is made once, by Text(), where the failure is shown.
//
//   tovek::Result<LineSettings> settings = ParseLineSettings(text);
//   if (!settings) return settings.error();           // handed on whole
//   tovek::Status opened = line.Open(device, *settings);
//   if (!opened) ui.Show(opened.error().About("COM3 (" + device + ")").Text());
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovek {

struct Error {
  // The port or file concerned, as the person knows it: "COM3 (/dev/ttyS2)",
  // "/home/u/.config/tovek/registry.reg:12". Empty when there is none.
  std::string subject;
  // What failed, where the reason alone does not say it: "write failed",
  // "bad line settings \"fast\"". Often empty.
  std::string what;
  // Why: "No such file or directory".
  std::string reason;

  // "subject: what: reason", without the parts that are empty.
  std::string Text() const {
    std::string text;
    for (const std::string* part : {&subject, &what, &reason}) {
      if (part->empty()) continue;
      if (!text.empty()) text += ": ";
      text += *part;
    }
    return text;
  }

  // The same failure on the subject as the caller names it.
  Error About(std::string newSubject) const {
    Error named = *this;
    named.subject = std::move(newSubject);
    return named;
  }

  // The same failure inside the caller's subject: a "/dev/parport0" failure
  // within "LPT1" is about "LPT1: /dev/parport0".
  Error Within(const std::string& outer) const { return About(subject.empty() ? outer : outer + ": " + subject); }

  bool operator==(const Error&) const = default;
};

// A value, or the failure that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` for a failure.
  T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

  // Only for a failure.
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Done, or the failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }

  // Only for a failure.
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tovek
