/*
 * Builds the HTML, script and style of a web page that shows printed receipts beside their log
 * lines. ReceiptHtml turns one receipt into an article: MarkOf picks the flag of each log line and
 * EscapeHtml cleans the text that goes in. PageHtml wraps those articles in a full page and leaves
 * the newest receipt number and the keep limit in the body's data attributes, from which the
 * script of PageScript starts. The script then adds further articles as events bring them. No
 * state is shared between calls, but the class names, ids and data attributes must agree across
 * the markup, script and style.
 */
#include "simulator/web/live_page.h"

#include <algorithm>

namespace tovek::vprinter {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at text[i] (0: none starts there).
size_t SequenceAt(std::string_view text, size_t i) {
  // Past the end this yields 0, which lies in no follow range, so a sequence cut off by the end of
  // the text fails the checks below without a read out of bounds.
  const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0; };
  // The bounds default to any continuation byte; some lead bytes need a narrower range for the
  // second byte.
  const auto follows = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
    return byte(k) >= lo && byte(k) <= hi;
  };
  const uint8_t b = byte(0);
  if (b < 0x80) return 1;
  // C0 and C1 could only start an overlong form of an ASCII character, so they fall through to 0,
  // as do stray continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) return follows(1) ? 2 : 0;
  // A second byte below A0 would be overlong: E0 80 BC would be another spelling of '<'.
  if (b == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
  if (b == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return follows(1) && follows(2) ? 3 : 0;
  // Below 90 the value would fit in three bytes, so the form is overlong.
  if (b == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 or more would go beyond it.
  if (b == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
  return 0;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Number(uint64_t n) { return std::to_string(n); }

}  // namespace

// Walks the text one sequence at a time, so the result is valid UTF-8 whatever the input. Quotes
// are escaped too, which lets the result stand inside an attribute as well as between tags.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceAt(text, i);
    if (length == 0) {
      out += kReplacement;
      // Only the one bad byte is skipped, so what follows is examined afresh. For E2 82 '<' the E2
      // and the 82 each become U+FFFD, and the '<' is still escaped rather than swallowed.
      ++i;
      continue;
    }
    if (length == 1) {
      const char c = text[i];
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          // Line breaks are replaced here too, which ReceiptHtml relies on to stay on one line.
          if ((static_cast<uint8_t>(c) < 0x20 && c != '\t') || c == 0x7F) {
            out += kReplacement;
          } else {
            out += c;
          }
      }
    } else if (length == 2 && static_cast<uint8_t>(text[i]) == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      out += kReplacement;  // a C1 control character
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The order of the tests matters: printed text is ruled out first, since a receipt may itself
// contain words such as "dropped", and a line that fits both marks counts as unknown.
LineMark MarkOf(std::string_view line) {
  if (line.starts_with("text \"")) return LineMark::kNone;  // printed text says nothing of the printer
  if (Contains(line, "(unknown command)") || Contains(line, "(control byte)")) return LineMark::kUnknown;
  if (Contains(line, "not drawn") || Contains(line, "dropped") || Contains(line, "cannot")) return LineMark::kNotDrawn;
  return LineMark::kNone;
}

// The result must hold no line break, so add none to the literals here; PageHtml puts its own
// between receipts.
std::string ReceiptHtml(const ShownReceipt& r) {
  const std::string n = Number(r.number);
  const std::string picture = "/receipts/" + n + ".png";
  size_t unknown = 0, notDrawn = 0;
  std::string log;
  // Runs one step past the last line so that a gap at the very end is shown: with 4 lines and
  // leftOutAt 4, the note is added at i = 4 and the loop then breaks before reading r.log[4].
  for (size_t i = 0; i <= r.log.size(); ++i) {
    if (i == r.leftOutAt && r.linesLeftOut > 0) {
      log += "<li class=\"gap\">... " + Number(r.linesLeftOut) + " lines left out ...</li>";
    }
    if (i == r.log.size()) break;
    switch (MarkOf(r.log[i])) {
      case LineMark::kNone: log += "<li>"; break;
      case LineMark::kUnknown:
        ++unknown;
        log += "<li class=\"unknown\"><span class=\"flag\">unknown</span> ";
        break;
      case LineMark::kNotDrawn:
        ++notDrawn;
        log += "<li class=\"undrawn\"><span class=\"flag\">not drawn</span> ";
        break;
    }
    log += EscapeHtml(r.log[i]) + "</li>";
  }
  // Kept as plain text, r.ending included, and escaped once as a whole where it is put into the
  // article.
  std::string meta = Number(static_cast<uint64_t>(r.width)) + " x " + Number(static_cast<uint64_t>(r.height)) +
                     " dots, " + (r.cut ? "cut (" : "not cut (") + r.ending + ")";
  if (unknown) meta += "; " + Number(unknown) + " unknown";
  if (notDrawn) meta += "; " + Number(notDrawn) + " not drawn";

  std::string html = "<article class=\"receipt\" id=\"receipt-" + n + "\" data-number=\"" + n + "\">";
  // An empty png leaves out both the image and the download link below, as there is nothing to
  // fetch.
  if (r.png.empty()) {
    html += "<figure class=\"paper missing\">the picture could not be made</figure>";
  } else {
    html += "<figure class=\"paper\"><img src=\"" + picture + "\" width=\"" + Number(static_cast<uint64_t>(r.width)) +
            "\" alt=\"receipt " + n + " as printed\"></figure>";
  }
  html += "<section class=\"side\"><h2>Receipt " + n + "</h2><p class=\"meta\">" + EscapeHtml(meta) + "</p>";
  if (!r.png.empty()) {
    html += "<p><a class=\"download\" href=\"" + picture + "\" download=\"" + EscapeHtml(r.name) + "\">" +
            EscapeHtml(r.name) + "</a></p>";
  }
  html += "<ol class=\"log\">" + log + "</ol></section></article>";
  return html;
}

// Expects the receipts oldest first and no null pointers: the last one gives data-newest, after
// which the script asks for more, and the list is written in reverse.
std::string PageHtml(const std::string& title, const std::vector<std::shared_ptr<const ShownReceipt>>& receipts,
                     size_t keep) {
  const std::string newest = receipts.empty() ? "0" : Number(receipts.back()->number);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Virtual printer " + EscapeHtml(title) +
      "</title><link rel=\"stylesheet\" href=\"/live.css\"><script src=\"/live.js\" defer></script></head>\n"
      "<body data-newest=\"" + newest + "\" data-keep=\"" + Number(keep) + "\"><header><h1>Virtual printer " +
      EscapeHtml(title) + "</h1><p>The receipts as they are printed, newest first (the last " + Number(keep) +
      " are kept), each beside the lines the printer logged for it. <span id=\"state\">not connected</span></p>"
      "</header>\n<p id=\"empty\"" + (receipts.empty() ? "" : " hidden") + ">Nothing printed yet.</p>\n"
      "<main id=\"receipts\">\n";
  for (auto it = receipts.rbegin(); it != receipts.rend(); ++it) html += ReceiptHtml(**it) + "\n";
  html += "</main></body></html>\n";
  return html;
}

// The number check drops receipts already shown, which can come again because the browser's own
// reconnect reuses the URL with its old "after" value; connect() builds a new URL from the current
// number. After each insert the oldest articles are removed from the bottom until at most keep
// remain. A keep of 0 or one that is no number falls back to 50.
std::string_view PageScript() {
  return R"js('use strict';
// Puts each receipt the server sends at the top of the page; the server made
// its HTML, with every text of the log escaped.
(() => {
  const list = document.getElementById('receipts');
  const empty = document.getElementById('empty');
  const state = document.getElementById('state');
  const keep = Number(document.body.dataset.keep) || 50;
  let newest = Number(document.body.dataset.newest) || 0;
  const connect = () => {
    const events = new EventSource('/events?after=' + newest);
    events.onopen = () => {
      state.textContent = 'live';
      state.className = 'live';
    };
    events.addEventListener('receipt', (event) => {
      const number = Number(event.lastEventId);
      if (!(number > newest)) return;
      newest = number;
      const fragment = document.createElement('template');
      fragment.innerHTML = event.data;
      list.prepend(fragment.content);
      while (list.children.length > keep) list.lastElementChild.remove();
      empty.hidden = true;
    });
    events.onerror = () => {
      state.textContent = 'reconnecting';
      state.className = 'waiting';
      // A refused stream is not retried by the browser itself.
      if (events.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
    };
  };
  connect();
})();
)js";
}

// The pre-wrap rule on the log keeps runs of spaces and the tabs that EscapeHtml lets through,
// while still wrapping long lines. The live and waiting rules match the class names the script
// sets on the state element.
std::string_view PageStyle() {
  return R"css(body { font: 14px/1.4 sans-serif; margin: 0 1.5em 2em; background: #eceff1; color: #1b1f23; }
header h1 { font-size: 1.3em; margin: 0.8em 0 0.2em; }
#state { padding: 0 0.4em; border-radius: 3px; background: #cfd8dc; }
#state.live { background: #c8e6c9; }
#state.waiting { background: #ffe0b2; }
.receipt { display: flex; gap: 1.5em; align-items: flex-start; margin: 1.2em 0; padding: 1em;
           background: #fff; border-radius: 4px; box-shadow: 0 1px 3px rgba(0, 0, 0, 0.2); }
.paper { margin: 0; flex: none; border: 1px solid #b0bec5; }
.paper img { display: block; image-rendering: pixelated; }
.paper.missing { padding: 1em; color: #b71c1c; }
.side { min-width: 0; flex: 1; }
.side h2 { font-size: 1.1em; margin: 0; }
.meta { color: #546e7a; margin: 0.2em 0; }
.log { font: 12px/1.35 monospace; margin: 0.5em 0 0; padding-left: 3.5em; max-height: 40em; overflow: auto;
       white-space: pre-wrap; overflow-wrap: anywhere; }
.log .flag { font-weight: bold; padding: 0 0.3em; border-radius: 2px; color: #fff; }
.log .unknown .flag { background: #c62828; }
.log .undrawn .flag { background: #ef6c00; }
.log .gap { color: #78909c; list-style: none; }
)css";
}

}  // namespace tovek::vprinter
