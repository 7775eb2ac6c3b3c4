// Keyboard layouts as tables of virtual key code -> output.
#include <cctype>

#include "platform/sim/sim_desktop.h"

namespace norv {

namespace {

// Virtual key codes of the printable keys, in the order of the US characters below.
struct Position {
  std::uint16_t code;
  char us, usShift;
};
constexpr Position kPositions[] = {
    {0, 'a', 'A'},  {1, 's', 'S'},  {2, 'd', 'D'},  {3, 'f', 'F'},  {4, 'h', 'H'},  {5, 'g', 'G'},
    {6, 'z', 'Z'},  {7, 'x', 'X'},  {8, 'c', 'C'},  {9, 'v', 'V'},  {11, 'b', 'B'}, {12, 'q', 'Q'},
    {13, 'w', 'W'}, {14, 'e', 'E'}, {15, 'r', 'R'}, {16, 'y', 'Y'}, {17, 't', 'T'}, {18, '1', '!'},
    {19, '2', '@'}, {20, '3', '#'}, {21, '4', '$'}, {22, '6', '^'}, {23, '5', '%'}, {24, '=', '+'},
    {25, '9', '('}, {26, '7', '&'}, {27, '-', '_'}, {28, '8', '*'}, {29, '0', ')'}, {30, ']', '}'},
    {31, 'o', 'O'}, {32, 'u', 'U'}, {33, '[', '{'}, {34, 'i', 'I'}, {35, 'p', 'P'}, {37, 'l', 'L'},
    {38, 'j', 'J'}, {39, '\'', '"'}, {40, 'k', 'K'}, {41, ';', ':'}, {42, '\\', '|'}, {43, ',', '<'},
    {44, '/', '?'}, {45, 'n', 'N'}, {46, 'm', 'M'}, {47, '.', '>'}, {50, '`', '~'},
};

// What the Dvorak layout types on the key that types `us` on the US layout.
char dvorakFor(char us) {
  static const std::string from = "qwertyuiop[]asdfghjkl;'zxcvbnm,./-=";
  static const std::string to = "',.pyfgcrl/=aoeuidhtns-;qjkxbmwvz[]";
  auto at = from.find(us);
  return at == std::string::npos ? us : to[at];
}

char shiftOf(char c) {
  if (std::isalpha(static_cast<unsigned char>(c))) return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::string plain = "1234567890-=[]\\;',./`";
  static const std::string shifted = "!@#$%^&*()_+{}|:\"<>?~";
  auto at = plain.find(c);
  return at == std::string::npos ? c : shifted[at];
}

void addSpecials(std::map<std::uint16_t, SimKeyLayout::Key>& keys) {
  auto special = [&](std::uint16_t code, char16_t c) { keys[code] = {std::u16string(1, c), std::u16string(1, c), std::u16string(1, c)}; };
  special(36, u'\r');
  special(48, u'\t');
  special(49, u' ');
  special(51, u'\b');
  special(53, u'\x1b');
}

}  // namespace

namespace {

std::shared_ptr<SimKeyLayout> build(const std::string& name) {
  std::map<std::uint16_t, SimKeyLayout::Key> keys;
  bool dvorak = name == "dvorak" || name == "dvorak-qwerty";
  for (const auto& p : kPositions) {
    char c = dvorak ? dvorakFor(p.us) : p.us;
    // "dvorak-qwerty" types Dvorak but switches to US while Command is held.
    char cmd = name == "dvorak-qwerty" ? p.us : c;
    keys[p.code] = {std::u16string(1, c), std::u16string(1, shiftOf(c)), std::u16string(1, cmd)};
  }
  addSpecials(keys);
  return std::make_shared<SimKeyLayout>(name, std::move(keys));
}

}  // namespace

std::shared_ptr<SimKeyLayout> SimKeyLayout::named(const std::string& name) {
  // Built once: a layout never changes, and every desktop and typed key asks for one.
  static const std::shared_ptr<SimKeyLayout> us = build("us"), dvorak = build("dvorak"),
                                             dvorakQwerty = build("dvorak-qwerty");
  if (name == "us") return us;
  if (name == "dvorak") return dvorak;
  if (name == "dvorak-qwerty") return dvorakQwerty;
  return nullptr;
}

std::u16string SimKeyLayout::output(std::uint16_t keyCode, std::uint64_t flags) const {
  auto it = keys_.find(keyCode);
  if (it == keys_.end()) return {};
  if (flags & EventFlags::Command) return it->second.command;
  return (flags & EventFlags::Shift) ? it->second.shifted : it->second.plain;
}

std::optional<std::pair<std::uint16_t, bool>> SimKeyLayout::keyFor(char16_t c) const {
  for (auto& [code, key] : keys_)
    if (key.plain.size() == 1 && key.plain[0] == c) return std::make_pair(code, false);
  for (auto& [code, key] : keys_)
    if (key.shifted.size() == 1 && key.shifted[0] == c) return std::make_pair(code, true);
  return std::nullopt;
}

std::optional<std::u16string> SimKeyLayout::translate(std::uint16_t keyCode, std::uint32_t modifierState,
                                                      std::uint32_t keyboardType, std::uint32_t& deadKeyState,
                                                      std::size_t maxLength) {
  deadKeyState = 0;
  if (keyCode > 127) return std::nullopt;
  // Modifier state is the event modifiers shifted right by 8: Command 1, Shift 2.
  std::uint64_t flags = 0;
  if (modifierState & 1) flags |= EventFlags::Command;
  if (modifierState & 2) flags |= EventFlags::Shift;
  std::u16string out = output(keyCode, flags);
  if (out.size() > maxLength) out.resize(maxLength);
  return out;
}

}  // namespace norv
