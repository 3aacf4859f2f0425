/*
 * Matches the words after a command's name to the row's parameters and converts each one before a
 * handler sees it. read_arguments() first decides which word belongs to which parameter, then
 * take() checks and converts each assigned word. Words that do not fit the form get the usage
 * line, while a word with a bad value gets a message naming the parameter and what it accepts.
 * form_of() builds that usage line from the same parameters, so it follows the table.
 */
#include "console_arguments.h"

#include <algorithm>

#include "kernel/clock.h"
#include "keys.h"

namespace host {
namespace {

// "YYYY-MM-DD" or "HH:MM:SS": digits in the places `form` has letters,
// the same punctuation elsewhere; the numbers, in order.
std::optional<std::array<WORD, 3>> fields_of(std::string_view word, std::string_view form) {
  // With equal lengths, one index serves both strings below.
  if (word.size() != form.size()) return std::nullopt;
  std::array<WORD, 3> fields{};
  size_t field = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    const bool digit_place = form[i] >= 'A' && form[i] <= 'Z';
    if (!digit_place) {
      if (word[i] != form[i]) return std::nullopt;
      // Punctuation ends a field. Both forms in use have two such marks, so the index stays within
      // the three fields: "2024-03-05" gives 2024, 3, 5.
      ++field;
      continue;
    }
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    fields[field] = static_cast<WORD>(fields[field] * 10 + (word[i] - '0'));
  }
  return fields;
}

bool valid_date(std::string_view word) {
  // The shape is tested first because local_time_of() turns a misshapen word into zeros. Whether
  // the day exists in its month is left to valid_system_time().
  return fields_of(word, "YYYY-MM-DD") &&
         kernel::valid_system_time(local_time_of(word, "00:00:00"));
}

bool valid_time(std::string_view word) {
  // The fixed date is a real one, so the outcome depends on the time alone.
  return fields_of(word, "HH:MM:SS") &&
         kernel::valid_system_time(local_time_of("2000-01-01", word));
}

// What a parameter takes, for its message.
std::string what(const Param& p, ScreenSize screen) {
  switch (p.type) {
    case ArgType::number: {
      std::string range = std::to_string(p.min) + ".." + std::to_string(p.max);
      return p.also ? range + " or " + std::to_string(*p.also) : range;
    }
    case ArgType::handle:
      return "a window handle (0x and hexadecimal digits, or a decimal)";
    case ArgType::screen_x:
      return "0.." + std::to_string(screen.width - 1);
    case ArgType::screen_y:
      return "0.." + std::to_string(screen.height - 1);
    case ArgType::date:
      return "a real date";
    case ArgType::time:
      return "a time of day";
    case ArgType::png_path:
      return "an absolute path ending in .png";
    case ArgType::colour:
      return "six hexadecimal digits";
    case ArgType::key:
      return std::string("one of ") + key_names();
    case ArgType::none:
    case ArgType::text:
    case ArgType::notation:
    case ArgType::flag:
      break;
  }
  return "a word";
}

// Reads a word into `value` as `p` takes it; false when it does not.
bool take(const Param& p, const ConsoleWord& word, ScreenSize screen, ArgValue& value) {
  // Set along with the word before any check, so that a refusal can quote what was typed.
  value.given = true;
  value.word = p.type == ArgType::notation ? std::string(word.raw) : word.text;
  const std::string& w = value.word;
  switch (p.type) {
    case ArgType::number: {
      if (p.min < 0) {
        const bool negative = !w.empty() && w[0] == '-';
        // The sign is taken off and the rest held to INT64_MAX, so negating it cannot overflow.
        const auto magnitude = parse_unsigned(std::string_view(w).substr(negative ? 1 : 0), 0,
                                              static_cast<uint64_t>(INT64_MAX));
        if (!magnitude) return false;
        value.signed_number =
            negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
        // The upper limit is unsigned, so a negative value is compared as 0; cast directly, -5
        // would become a huge number and be refused.
        return value.signed_number >= p.min &&
               static_cast<uint64_t>(std::max<int64_t>(value.signed_number, 0)) <= p.max;
      }
      const auto n = parse_unsigned(w, 0, UINT64_MAX);
      if (!n) return false;
      value.number = *n;
      // When the parameter has no extra value, the comparison with the empty optional is false.
      return (*n >= static_cast<uint64_t>(p.min) && *n <= p.max) || *n == p.also;
    }
    case ArgType::handle: {
      const auto n = parse_handle(w);
      value.number = n.value_or(0);
      return n.has_value();
    }
    case ArgType::screen_x:
    case ArgType::screen_y: {
      const int size = p.type == ArgType::screen_x ? screen.width : screen.height;
      // Coordinates count from 0: on a screen 240 wide, 239 passes and 240 does not.
      const auto n = parse_unsigned(w, 0, static_cast<uint64_t>(size - 1));
      value.number = n.value_or(0);
      return n.has_value();
    }
    case ArgType::date:
      return valid_date(w);
    case ArgType::time:
      return valid_time(w);
    case ArgType::png_path: {
      // The device's working folder is not the client's, so a relative
      // path would land somewhere the user did not mean.
      if (w.size() < 5 || w[0] != '/') return false;
      std::string tail = w.substr(w.size() - 4);
      for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return tail == ".png";
    }
    case ArgType::colour: {
      // Shorter forms such as "FFF" are refused by the length test.
      const auto rgb = w.size() == 6 ? parse_hex(w, 6) : std::nullopt;
      value.number = rgb.value_or(0);
      return rgb.has_value();
    }
    case ArgType::key: {
      const auto vk = virtual_key(w);
      value.number = static_cast<uint64_t>(vk.value_or(0));
      return vk.has_value();
    }
    case ArgType::none:
    case ArgType::text:
    case ArgType::notation:
    case ArgType::flag:
      break;
  }
  return true;
}

}  // namespace

SYSTEMTIME local_time_of(std::string_view date, std::string_view time) {
  const std::array<WORD, 3> d = fields_of(date, "YYYY-MM-DD").value_or(std::array<WORD, 3>{});
  const std::array<WORD, 3> t = fields_of(time, "HH:MM:SS").value_or(std::array<WORD, 3>{});
  SYSTEMTIME out{};
  out.wYear = d[0];
  out.wMonth = d[1];
  out.wDay = d[2];
  out.wHour = t[0];
  out.wMinute = t[1];
  out.wSecond = t[2];
  return out;
}

std::string form_of(std::string_view name, const Params& params) {
  std::string form(name);
  for (const Param& p : params) {
    // The first unused slot ends the form, so a row's parameters must be filled from the front.
    if (p.type == ArgType::none) break;
    form += ' ';
    if (p.type == ArgType::flag) {
      form += "[" + std::string(p.key) + "]";
    } else if (!p.key.empty()) {
      form += "[" + std::string(p.key) + " " + std::string(p.name) + "]";
    } else if (p.optional) {
      form += "[" + std::string(p.name) + "]";
    } else {
      form += p.name;
    }
  }
  return form;
}

// For example "power percent: N must be 0..100 or 255, not '101'". It needs the word that take()
// stored for parameter `i`.
kernel::Error ConsoleArguments::refused(size_t i) const {
  return kernel::Error(ERROR_INVALID_PARAMETER,
                       std::string(command) + ": " + std::string(params[i].name) + " must be " +
                           what(params[i], screen) + ", not '" + values[i].word + "'");
}

kernel::Result<std::array<ArgValue, 3>> read_arguments(std::string_view name, const Params& params,
                                                       const std::vector<ConsoleWord>& words,
                                                       ScreenSize screen) {
  std::array<ArgValue, 3> values;
  // Which word goes to which parameter: the positional ones in order, then
  // the keyed ones and a last optional one, in any order.
  std::array<const ConsoleWord*, 3> assigned{};
  const kernel::Error usage(ERROR_INVALID_PARAMETER, "usage: " + form_of(name, params));
  size_t w = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    // Required words are taken by position without looking at keys, so in "key ctrl" the word
    // "ctrl" is the NAME and not the flag.
    if (p.type == ArgType::none || !p.key.empty() || p.optional) continue;
    if (w == words.size()) return usage;
    assigned[i] = &words[w++];
  }
  while (w < words.size()) {
    // Finds the first parameter still free that is either optional without a key or has this word
    // as its key. A filled one no longer matches, so a key given twice ends in the usage line.
    size_t i = 0;
    while (i < params.size() &&
           !(params[i].type != ArgType::none && !assigned[i] && !values[i].given &&
             (params[i].key.empty() ? params[i].optional : params[i].key == words[w].text)))
      ++i;
    if (i == params.size()) return usage;
    if (params[i].type == ArgType::flag) {
      // A flag has no word of its own, so `given` is its whole value and also marks it as used for
      // the search above.
      values[i].given = true;
      ++w;
      continue;
    }
    if (!params[i].key.empty()) {
      if (++w == words.size()) return usage;  // the key without its value
    }
    assigned[i] = &words[w++];
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // Parameters left out keep their default value, and flags were completed above.
    if (!assigned[i]) continue;
    if (!take(params[i], *assigned[i], screen, values[i])) {
      const ConsoleArguments a{name, params, values, Cancellation::never(), screen};
      return a.refused(i);
    }
  }
  return values;
}

}  // namespace host
