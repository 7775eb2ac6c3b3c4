// A bounded RTF reader producing HTML. Work is linear in the input: no recursion, group depth capped,
// \bin skips clamped to the data, control words and numbers read with fixed length limits.
#include "transfer/rtf.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/text.h"

namespace norv {

namespace {

struct Style {
  bool bold = false, italic = false, underline = false;
  bool operator==(const Style&) const = default;
};

struct Group {
  bool skip = false;
  bool fontTable = false;
  int uc = 1;
  int font = -1;
  Style style;
};

// The code page of a font's \fcharset; 0 for charsets that mean "the document's" (default, symbol).
int codepageForCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;  // the document's code page
  }
}

bool isSkippedDestination(std::string_view word) {
  static const char* const names[] = {
      "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
      "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "listtable", "listoverridetable",
      "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
      "filetbl", "revtbl", "pgdsctbl", "mmathPr", "nonshppict", "bkmkstart", "bkmkend", "atnid", "atnauthor",
      "annotation", "private", "userprops", "docvar", "xe", "tc", "template", "shpinst"};
  for (const char* n : names)
    if (word == n) return true;
  return false;
}

class Converters {
 public:
  ~Converters() {
    for (auto& [cp, c] : open_)
      if (c) ucnv_close(c);
  }
  // Decodes bytes of a code page; unknown pages read as Windows-1252.
  void decode(int codepage, const std::string& bytes, std::u16string& out) {
    UConverter* c = get(codepage);
    if (!c) c = get(1252);
    if (!c) {
      for (unsigned char b : bytes) out.push_back(b);
      return;
    }
    std::u16string buffer(bytes.size() * 2 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, buffer.data(), static_cast<int32_t>(buffer.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
      out.push_back(u'\uFFFD');
      return;
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }

  // Whether `b` starts a two-byte character in this code page: ICU keeps such a byte waiting for
  // its trail byte instead of giving a character.
  bool isLeadByte(int codepage, unsigned char b) {
    auto it = leadBytes_.find(codepage);
    if (it == leadBytes_.end()) {
      std::vector<bool> table(256, false);
      UConverter* c = get(codepage);
      if (!c) c = get(1252);
      if (c && ucnv_getMaxCharSize(c) > 1) {
        for (int v = 0x80; v < 256; ++v) {
          ucnv_resetToUnicode(c);
          const char byte = static_cast<char>(v);
          const char* src = &byte;
          UChar buffer[4];
          UChar* target = buffer;
          UErrorCode status = U_ZERO_ERROR;
          ucnv_toUnicode(c, &target, buffer + 4, &src, &byte + 1, nullptr, /*flush=*/false, &status);
          table[static_cast<std::size_t>(v)] = U_SUCCESS(status) && target == buffer;
        }
        ucnv_resetToUnicode(c);
      }
      it = leadBytes_.emplace(codepage, std::move(table)).first;
    }
    return it->second[b];
  }

 private:
  UConverter* get(int codepage) {
    auto it = open_.find(codepage);
    if (it != open_.end()) return it->second;
    std::string name;
    if (codepage >= 1250 && codepage <= 1258) name = "windows-" + std::to_string(codepage);
    else if (codepage == 10000) name = "macintosh";
    else name = "cp" + std::to_string(codepage);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) c = nullptr;
    if (open_.size() < 32) open_[codepage] = c;  // a handful of pages at most in real documents
    else if (c) {
      ucnv_close(c);
      c = nullptr;
    }
    return c;
  }
  std::map<int, UConverter*> open_;
  std::map<int, std::vector<bool>> leadBytes_;
};

std::string escapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view data) : d_(data) {}

  std::optional<std::string> run() {
    if (d_.substr(0, 5) != "{\\rtf") return std::nullopt;
    html_ = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<p>";
    groups_.push_back(Group{});
    while (i_ < d_.size()) {
      char c = d_[i_];
      if (c == '{') {
        ++i_;
        if (groups_.size() >= static_cast<std::size_t>(kRtfMaxGroupDepth)) return std::nullopt;
        groups_.push_back(groups_.back());
      } else if (c == '}') {
        ++i_;
        if (groups_.size() <= 1) break;  // the document's group ends
        Style before = groups_.back().style;
        groups_.pop_back();
        if (!(groups_.back().style == before)) flushRun(before);
      } else if (c == '\\') {
        ++i_;
        controlWord();
      } else if (c == '\r' || c == '\n') {
        ++i_;
      } else {
        ++i_;
        if (!groups_.back().skip) {
          auto b = static_cast<unsigned char>(c);
          if (b < 0x80 && !leadPending_) {
            flushBytes();
            text_.push_back(static_cast<char16_t>(b));
          } else {
            pushByte(c);
          }
        }
      }
    }
    flushRun(groups_.back().style);
    html_ += "</p>\n</body></html>\n";
    return std::move(html_);
  }

 private:
  Group& g() { return groups_.back(); }

  // A \'hh byte belongs to the current font's code page (\cpg, else its \fcharset), else the document's.
  int currentCodepage() {
    if (g().font >= 0) {
      auto it = fontCodepages_.find(g().font);
      if (it != fontCodepages_.end() && it->second) return it->second;
    }
    return documentCodepage_;
  }

  void pushByte(char b) {
    int cp = currentCodepage();
    if (!bytes_.empty() && bytesCodepage_ != cp) flushBytes();
    bytesCodepage_ = cp;
    bytes_.push_back(b);
    // A trail byte may be any byte, even one that reads as ASCII or as an escaped symbol.
    leadPending_ = !leadPending_ && converters_.isLeadByte(cp, static_cast<unsigned char>(b));
  }

  void flushBytes() {
    leadPending_ = false;
    if (bytes_.empty()) return;
    converters_.decode(bytesCodepage_, bytes_, text_);
    bytes_.clear();
  }

  void flushRun(const Style& style) {
    flushBytes();
    if (text_.empty()) return;
    std::string body = escapeHtml(toUtf8(text_));
    text_.clear();
    std::string open, close;
    if (style.bold) open += "<b>", close = "</b>" + close;
    if (style.italic) open += "<i>", close = "</i>" + close;
    if (style.underline) open += "<u>", close = "</u>" + close;
    html_ += open + body + close;
  }

  void setStyle(Style next) {
    if (next == g().style) return;
    flushRun(g().style);
    g().style = next;
  }

  void appendText(std::u16string_view s) {
    if (g().skip) return;
    flushBytes();
    text_.append(s);
  }

  void paragraph(const char* markup) {
    if (g().skip) return;
    flushRun(g().style);
    html_ += markup;
  }

  // Skips the `count` characters that stand for a \u character in readers without Unicode.
  void skipFallback(int count) {
    while (count > 0 && i_ < d_.size()) {
      char c = d_[i_];
      if (c == '{' || c == '}') return;
      if (c == '\\') {
        if (i_ + 1 < d_.size() && d_[i_ + 1] == '\'') {
          i_ = std::min(d_.size(), i_ + 4);
        } else {
          ++i_;
          std::string word;
          std::optional<long long> param;
          readWord(word, param);
        }
      } else if (c == '\r' || c == '\n') {
        ++i_;
        continue;
      } else {
        ++i_;
      }
      --count;
    }
  }

  // After the backslash: a control word (letters, optional signed number, optional space) or a
  // control symbol (one character). Leaves the word empty for a symbol, taken from d_[i_-1].
  void readWord(std::string& word, std::optional<long long>& param) {
    if (i_ >= d_.size()) return;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(d_[i_])) {
      ++i_;
      return;
    }
    while (i_ < d_.size() && isLetter(d_[i_])) {
      if (word.size() < 32) word.push_back(d_[i_]);
      ++i_;
    }
    bool negative = false;
    if (i_ < d_.size() && d_[i_] == '-' && i_ + 1 < d_.size() && d_[i_ + 1] >= '0' && d_[i_ + 1] <= '9') {
      negative = true;
      ++i_;
    }
    if (i_ < d_.size() && d_[i_] >= '0' && d_[i_] <= '9') {
      long long v = 0;
      while (i_ < d_.size() && d_[i_] >= '0' && d_[i_] <= '9') {
        if (v < 1000000000000LL) v = v * 10 + (d_[i_] - '0');
        ++i_;
      }
      param = negative ? -v : v;
    }
    if (i_ < d_.size() && d_[i_] == ' ') ++i_;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void controlWord() {
    if (i_ >= d_.size()) return;
    char symbol = d_[i_];
    std::string word;
    std::optional<long long> param;
    readWord(word, param);
    if (word.empty()) {
      switch (symbol) {
        case '\\': case '{': case '}': {
          if (leadPending_ && !g().skip) {
            pushByte(symbol);
            break;
          }
          char16_t ch = static_cast<char16_t>(symbol);
          appendText(std::u16string_view(&ch, 1));
          break;
        }
        case '\'': {
          if (i_ + 1 < d_.size()) {
            int hi = hexValue(d_[i_]), lo = hexValue(d_[i_ + 1]);
            i_ += 2;
            if (hi >= 0 && lo >= 0 && !g().skip) pushByte(static_cast<char>(hi * 16 + lo));
          } else {
            i_ = d_.size();
          }
          break;
        }
        case '~': appendText(u"\u00A0"); break;
        case '_': appendText(u"\u2011"); break;
        case '*': g().skip = true; break;
        case '\n': case '\r': paragraph("</p>\n<p>"); break;
        default: break;
      }
      return;
    }
    long long n = param.value_or(1);
    if (word == "bin") {
      // Binary data: skipped, never past the end.
      long long count = param.value_or(0);
      if (count > 0) i_ += static_cast<std::size_t>(std::min<long long>(count, static_cast<long long>(d_.size() - i_)));
      return;
    }
    if (g().fontTable) {
      if (word == "f" && param) {
        currentFontDef_ = static_cast<int>(std::clamp<long long>(*param, -1, 1 << 20));
      } else if ((word == "fcharset" || word == "cpg") && param && fontCodepages_.size() < 4096) {
        int& cp = fontCodepages_[currentFontDef_];
        if (word == "cpg") {
          if (*param > 0 && *param < 100000) cp = static_cast<int>(*param);
        } else if (!fontHasCpg_.count(currentFontDef_)) {
          cp = codepageForCharset(static_cast<int>(std::clamp<long long>(*param, 0, 255)));
        }
        if (word == "cpg") fontHasCpg_.insert(currentFontDef_);
      }
      return;
    }
    if (word == "fonttbl") {
      g().skip = true;
      g().fontTable = true;
    } else if (isSkippedDestination(word)) {
      g().skip = true;
    } else if (word == "ansicpg") {
      if (param && *param > 0 && *param < 100000) documentCodepage_ = static_cast<int>(*param);
    } else if (word == "mac" || word == "pc" || word == "pca") {
      documentCodepage_ = word == "mac" ? 10000 : word == "pc" ? 437 : 850;
    } else if (word == "deff") {
      // Text before any \f is in the default font.
      if (param && groups_.size() <= 2 && g().font < 0) g().font = static_cast<int>(std::clamp<long long>(*param, -1, 1 << 20));
    } else if (word == "uc") {
      g().uc = static_cast<int>(std::clamp<long long>(n, 0, 10));
    } else if (word == "u") {
      if (param) {
        long long v = *param;
        if (v < 0) v += 65536;
        char16_t ch = (v >= 0 && v <= 0xFFFF) ? static_cast<char16_t>(v) : u'\uFFFD';
        appendText(std::u16string_view(&ch, 1));
        skipFallback(g().uc);
      }
    } else if (word == "f") {
      if (param) {
        flushBytes();
        g().font = static_cast<int>(std::clamp<long long>(*param, -1, 1 << 20));
      }
    } else if (word == "par" || word == "sect" || word == "page") {
      paragraph("</p>\n<p>");
    } else if (word == "line") {
      paragraph("<br>");
    } else if (word == "tab") {
      appendText(u"\t");
    } else if (word == "emdash") {
      appendText(u"\u2014");
    } else if (word == "endash") {
      appendText(u"\u2013");
    } else if (word == "bullet") {
      appendText(u"\u2022");
    } else if (word == "lquote") {
      appendText(u"\u2018");
    } else if (word == "rquote") {
      appendText(u"\u2019");
    } else if (word == "ldblquote") {
      appendText(u"\u201C");
    } else if (word == "rdblquote") {
      appendText(u"\u201D");
    } else if (word == "b") {
      Style s = g().style;
      s.bold = n != 0;
      setStyle(s);
    } else if (word == "i") {
      Style s = g().style;
      s.italic = n != 0;
      setStyle(s);
    } else if (word == "ul") {
      Style s = g().style;
      s.underline = n != 0;
      setStyle(s);
    } else if (word == "ulnone") {
      Style s = g().style;
      s.underline = false;
      setStyle(s);
    } else if (word == "plain") {
      setStyle(Style{});
    }
  }

  std::string_view d_;
  std::size_t i_ = 0;
  std::vector<Group> groups_;
  std::string html_;
  std::u16string text_;
  std::string bytes_;
  int bytesCodepage_ = 1252;
  int documentCodepage_ = 1252;
  bool leadPending_ = false;  // the last byte of bytes_ waits for its trail byte
  int currentFontDef_ = -1;
  std::map<int, int> fontCodepages_;  // font number to code page; 0: the document's
  std::set<int> fontHasCpg_;
  Converters converters_;
};

}  // namespace

std::optional<std::string> rtfToHtml(std::string_view rtf) { return Reader(rtf).run(); }

}  // namespace norv
