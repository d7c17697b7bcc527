// The live view's page: every receipt kept, newest first, its picture beside
// the lines the printer logged for it, and a script that adds each new
// receipt as the server sends it (server-sent events of /events). The page
// and each receipt's fragment are made here, on the server, and every text
// of the log is escaped into them: a receipt prints what it likes
// ("<script>" too), and the page shows it as text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/web/live_view.h"

namespace tovek::vprinter {

// Text as HTML character data or an attribute value in double quotes: & < > "
// ' escaped, a control character or a byte that is no part of UTF-8 shown
// as U+FFFD.
std::string EscapeHtml(std::string_view text);

// How a log line is marked on the page.
enum class LineMark { kNone, kUnknown, kNotDrawn };
LineMark MarkOf(std::string_view line);

// The receipt as an <article> of the page (one line of HTML).
std::string ReceiptHtml(const ShownReceipt& receipt);

// The whole page: the receipts given (oldest first) shown newest first.
std::string PageHtml(const std::string& title, const std::vector<std::shared_ptr<const ShownReceipt>>& receipts,
                     size_t keep);

// The page's script and style sheet (/live.js, /live.css).
std::string_view PageScript();
std::string_view PageStyle();

}  // namespace tovek::vprinter
