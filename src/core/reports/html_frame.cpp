#include "core/reports/html_frame.h"

namespace velmora::reports {
namespace {

// Length of the UTF-8 sequence starting at `at`, or 0 when it is not a valid one.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || byte == 0xC0 || byte == 0xC1 || byte > 0xF4 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) >> 6) != 0x2) return 0;
  return length;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    ++at;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': case '\n': case '\r': out += c; break;
      default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
  }
  return out;
}

std::string anchorId(std::string_view prefix, std::string_view id) {
  std::string out(prefix);
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

std::string_view sharedStyles() {
  return R"css(
:root { color-scheme: light dark; --fg: #1d232b; --muted: #5d6773; --bg: #ffffff; --panel: #f4f6f8; --line: #d9dee4;
  --ok: #1a7f37; --bad: #c62828; --off: #6b7280; --run: #1f6feb; --focus: #1f6feb; }
@media (prefers-color-scheme: dark) { :root { --fg: #e3e7ec; --muted: #9aa4af; --bg: #15191e; --panel: #1e242b; --line: #323a44;
  --ok: #4cc26a; --bad: #ff6b6b; --off: #8d96a0; --run: #58a6ff; --focus: #58a6ff; } }
* { box-sizing: border-box; }
/* Anchors and focus land below the sticky bar, not under it. */
html { scroll-padding-top: 72px; }
body { margin: 0; font: 14px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; color: var(--fg); background: var(--bg); }
main { padding: 16px 24px 48px; max-width: 1400px; }
header.bar { position: sticky; top: 0; z-index: 2; display: flex; flex-wrap: wrap; gap: 16px; align-items: center;
  padding: 10px 24px; background: var(--panel); border-bottom: 1px solid var(--line); }
header.bar h1 { font-size: 17px; margin: 0; }
h2 { font-size: 15px; margin: 24px 0 8px; }
a { color: var(--run); }
:focus-visible { outline: 2px solid var(--focus); outline-offset: 2px; }
.muted { color: var(--muted); }
.passed { --status: var(--ok); } .failed { --status: var(--bad); }
.skipped, .cancelled, .pending { --status: var(--off); } .running { --status: var(--run); }
.badge { display: inline-block; min-width: 7em; padding: 0 8px; border-radius: 10px; font-size: 12px; font-weight: 600;
  color: var(--status); border: 1px solid var(--status); text-align: center; }
.tiles { display: flex; flex-wrap: wrap; gap: 12px; margin: 8px 0 16px; }
.tile { padding: 8px 14px; background: var(--panel); border: 1px solid var(--line); border-radius: 6px; min-width: 9em; }
.tile b { display: block; font-size: 20px; }
table.grid { border-collapse: collapse; width: 100%; margin: 4px 0; }
table.grid th, table.grid td { text-align: left; vertical-align: top; padding: 3px 8px; border-bottom: 1px solid var(--line); }
table.grid th { font-weight: 600; color: var(--muted); }
pre.code { margin: 4px 0; padding: 8px; max-height: 40em; overflow: auto; background: var(--panel); border: 1px solid var(--line);
  border-radius: 4px; font: 12px/1.4 ui-monospace, "DejaVu Sans Mono", monospace; white-space: pre-wrap; word-break: break-all; }
)css";
}

std::string htmlPage(const PageParts& parts, text::Language language) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"" + std::string(text::languageCode(language)) + "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
                     "script-src 'unsafe-inline'; img-src data:\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                     htmlEscape(parts.title) + "</title>\n<style>";
  page += sharedStyles();
  page += parts.styles;
  page += "</style>\n</head>\n<body>\n";
  page += parts.body;
  // A script's text cannot end its element early: "</" never appears in it.
  if (!parts.script.empty()) {
    std::string script = parts.script;
    for (std::size_t at = 0; (at = script.find("</", at)) != std::string::npos; at += 3) script.replace(at, 2, "<\\/");
    page += "<script>" + script + "</script>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace velmora::reports
