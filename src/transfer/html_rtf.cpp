// HTML to RTF: libxml2 parses (recovering from broken markup), an iterative walk writes RTF.
#include "transfer/html_rtf.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>

#include "core/text.h"

namespace norv {

namespace {

constexpr std::size_t kMaxHtmlBytes = 64u << 20;

bool nameIs(const xmlNode* n, const char* name) {
  return n->name && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool isSkipped(const xmlNode* n) {
  return nameIs(n, "script") || nameIs(n, "style") || nameIs(n, "head") || nameIs(n, "title") ||
         nameIs(n, "template");
}

bool isBlock(const xmlNode* n) {
  static const char* const blocks[] = {"p",  "div", "li", "h1", "h2", "h3",        "h4",      "h5",
                                       "h6", "tr",  "pre", "blockquote", "section", "article", "ul", "ol"};
  for (const char* b : blocks)
    if (nameIs(n, b)) return true;
  return false;
}

const char* styleGroup(const xmlNode* n) {
  if (nameIs(n, "b") || nameIs(n, "strong")) return "{\\b ";
  if (nameIs(n, "i") || nameIs(n, "em")) return "{\\i ";
  if (nameIs(n, "u")) return "{\\ul ";
  return nullptr;
}

class Writer {
 public:
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\n";

  void text(const char* utf8, bool preformatted) {
    std::u16string s = toUtf16(utf8 ? utf8 : "");
    for (char16_t c : s) {
      bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
      if (space && !preformatted) {
        if (!lastWasSpace_) rtf += ' ';
        lastWasSpace_ = true;
        continue;
      }
      lastWasSpace_ = false;
      if (c == u'\n') rtf += "\\line ";
      else if (c == u'\t') rtf += "\\tab ";
      else if (c == u'\\' || c == u'{' || c == u'}') (rtf += '\\') += static_cast<char>(c);
      else if (c >= 0x20 && c < 0x7F) rtf += static_cast<char>(c);
      else if (c < 0x20) continue;
      else rtf += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
    }
  }
  void raw(const char* s) {
    rtf += s;
    lastWasSpace_ = std::strchr(s, '\n') != nullptr;
  }

 private:
  bool lastWasSpace_ = true;
};

// Enter: returns whether to walk the children.
bool enter(Writer& w, const xmlNode* n, int& preDepth) {
  if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
    w.text(reinterpret_cast<const char*>(n->content), preDepth > 0);
    return false;
  }
  if (n->type != XML_ELEMENT_NODE) return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
  if (isSkipped(n)) return false;
  if (nameIs(n, "br")) {
    w.raw("\\line\n");
    return false;
  }
  if (nameIs(n, "pre")) ++preDepth;
  if (nameIs(n, "li")) w.raw("\\bullet\\tab ");
  if (const char* g = styleGroup(n)) w.raw(g);
  return true;
}

void leave(Writer& w, const xmlNode* n, int& preDepth) {
  if (n->type != XML_ELEMENT_NODE || isSkipped(n) || nameIs(n, "br")) return;
  if (styleGroup(n)) w.raw("}");
  if (nameIs(n, "pre") && preDepth > 0) --preDepth;
  if (isBlock(n)) w.raw("\\par\n");
}

}  // namespace

std::optional<std::string> htmlToRtf(std::string_view html) {
  if (html.empty() || html.size() > kMaxHtmlBytes || html.size() > static_cast<std::size_t>(INT_MAX))
    return std::nullopt;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root) {
    xmlFreeDoc(doc);
    return std::nullopt;
  }
  Writer w;
  int preDepth = 0;
  // Iterative walk over the parent and sibling links: no recursion on the document's depth.
  xmlNode* n = root;
  while (n) {
    if (enter(w, n, preDepth) && n->children) {
      n = n->children;
      continue;
    }
    for (;;) {
      leave(w, n, preDepth);
      if (n == root) {
        n = nullptr;
        break;
      }
      if (n->next) {
        n = n->next;
        break;
      }
      n = n->parent;
    }
  }
  xmlFreeDoc(doc);
  w.rtf += "}";
  return std::move(w.rtf);
}

}  // namespace norv
