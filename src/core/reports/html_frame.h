#pragma once
// The frame of the self-contained HTML reports (run reports, load reports): one file with its
// styles and script inline, no network, opened from a mail attachment or a CI artifact.
#include "core/text/catalogue.h"

#include <string>
#include <string_view>

namespace velmora::reports {

// Text for element content and quoted attribute values: & < > " ' escaped; control characters
// other than tab, line feed and carriage return, and invalid UTF-8, become U+FFFD.
std::string htmlEscape(std::string_view text);

// A fragment id made of letters, digits, "-" and "_" only ("case-" + an id).
std::string anchorId(std::string_view prefix, std::string_view id);

struct PageParts {
  std::string title;   // plain text, escaped here
  std::string styles;  // CSS added after the shared styles
  std::string body;    // HTML, already escaped
  std::string script;  // JavaScript run after the body; empty for none
};

// The whole document in `language`. A Content-Security-Policy allows nothing from outside: no
// fetches, no external styles, scripts, fonts or images.
std::string htmlPage(const PageParts& parts, text::Language language);

// The shared look: status colours (.passed .failed .skipped .cancelled .pending .running),
// the summary tiles (.tiles > .tile), tables (table.grid), code blocks (pre.code), the bar
// on top (header.bar) and a visible focus ring.
std::string_view sharedStyles();

}  // namespace velmora::reports
