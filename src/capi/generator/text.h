// Small operations on strings.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::generator {

using Words = std::vector<std::string>;

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string text;
  ((text += pieces), ...);
  return text;
}

inline std::string join(const Words& words, std::string_view separator = ", ") {
  std::string text;
  for (const auto& word : words) text += concat(text.empty() ? "" : separator, word);
  return text;
}

inline std::string upper(std::string text) {
  // `toupper` is undefined for a negative char, hence the detour through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Without this return, `substr` would throw on empty or blank text. Only spaces are trimmed, not
  // tabs.
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

/// Splits at the separators that stand outside all brackets, and trims the pieces.
inline Words split(std::string_view text, char separator) {
  // Starting with one piece keeps `back()` valid, and makes empty text yield one empty piece
  // rather than none.
  Words pieces(1);
  // Round and square brackets share one count: `max(1, n), m` splits at its second comma only.
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == separator && depth == 0)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  std::ranges::transform(pieces, pieces.begin(), trim);
  return pieces;
}

inline bool is_word_character(char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; }

/// Replaces each identifier outside double quotes by what `rename` makes of it.
template <class Rename>
std::string rename_words(std::string_view text, Rename rename) {
  std::string result;
  bool quoted = false;
  for (auto next = text.begin(); next != text.end();) {
    if (quoted || !is_word_character(*next)) {
      quoted ^= *next == '"';
      result += *next++;
      continue;
    }
    // Digits are word characters, so `rename` also receives plain numbers, and gets `2n` as one
    // word.
    const auto end = std::find_if_not(next, text.end(), is_word_character);
    result += rename(std::string(next, end));
    next = end;
  }
  return result;
}

inline bool mentions(std::string_view text, std::string_view word) {
  bool found = false;
  // Serves only as a scanner here: the renamed text is dropped. Whole words are compared, so `n`
  // is not found in `min(m, 1)`, nor is a word inside double quotes.
  rename_words(text, [&](const std::string& other) {
    found |= other == word;
    return other;
  });
  return found;
}

}  // namespace vorn::generator
