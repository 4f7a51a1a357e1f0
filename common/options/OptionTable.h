// The command lines of all our programs: each describes its options in a table, and the
// reading, the help layout, the version line and the core-file guard are written here
// once. Plain C++ so that the card and the reader lister stay free of Qt.
#pragma once

#include <charconv>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::options {

// Takes one value (a switch: an empty text) into its field: nothing when it was taken,
// else the words that say what is wrong with it.
using Setter = std::function<std::string(std::string_view value)>;

struct Option {
    // One letter for "-n", longer for "--cards"; the last is the name errors use.
    std::vector<std::string> names;
    std::string valueName;  // empty: a switch, which takes no value
    std::string help;       // empty: left out of the help
    Setter set;
};

using Table = std::vector<Option>;

// Whether "-abc" is the letters -a -b -c (the value of a letter that takes one may follow
// it: "-n5") or the long name "abc", as Qt applications read their own options.
enum class Dashes { Letters, Words };

struct Problem {
    enum class Kind { UnknownOption, MissingValue, UnexpectedValue, BadValue, Argument };
    Kind kind;
    std::string argument;  // the whole argument as given
    // UnknownOption: the name without dashes; MissingValue: the argument; UnexpectedValue
    // and BadValue: the argument up to its '='; Argument: the argument.
    std::string name;
    std::string words;         // BadValue: the setter's words
    std::size_t position = 0;  // of the argument
};

struct Reading {
    struct Found {
        std::string name;      // the option's last name
        std::size_t position;  // of its argument
    };
    std::vector<Found> found;       // the options given, in the order of the arguments
    std::vector<Problem> problems;  // in the order of the arguments

    bool isGiven(std::string_view name) const { return position(name).has_value(); }
    // Where the option first stands among the arguments, if it does.
    std::optional<std::size_t> position(std::string_view name) const;
    const Problem* first() const { return problems.empty() ? nullptr : &problems.front(); }
    const Problem* first(Problem::Kind kind) const;
    // What a parser of Qt's says when it cannot split the arguments into options and values:
    // the last missing or unexpected value, else the unknown options; empty when none.
    std::string splitProblem() const;
};

// Reads the arguments (without the program's name) in their order, each value into its
// field as it comes. A value is the rest of its argument after '=' or the next argument,
// whatever it looks like; "--" makes every argument after it a plain argument.
Reading Read(const Table& table, const std::vector<std::string>& arguments, Dashes dashes);

// "Usage: <usage>", the description, then the options with their help wrapped beside them
// at 79 columns, as Qt's parser lays them out.
std::string HelpText(std::string_view usage, std::string_view description, const Table& table);

// "<program> <version>\n", the one version line of every program of ours.
std::string VersionLine(std::string_view program);

// What a small tool answers before its work, with the exit status to end with: the first
// fault of the command line (unless --help comes before it) on stderr, a bad value in the
// setter's words and anything else with the usage, 2; --help or --version on stdout, 0.
// Nothing when the program goes on.
std::optional<int> AnswerFirst(std::string_view program, const Reading& reading,
                               std::string_view usage, bool help, bool version);

// The test PIN lies in the process's memory; a crash must not write it into a core file.
void ForbidCoreFiles(const char* program);

// A whole decimal number that fits T: no sign for unsigned types, no spaces, no "0x".
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// The words for a number that was refused: its text, and whether it was a number of the
// field's type at all (so out of range) or not.
using NumberWords = std::function<std::string(std::string_view value, bool isNumber)>;

// ---- the rows of a table, by the kind of their value ----------------------------------

Option Switch(std::vector<std::string> names, std::string help, bool& field, bool value = true);
Option Text(std::vector<std::string> names, std::string valueName, std::string help,
            std::string& field);
Option Texts(std::vector<std::string> names, std::string valueName, std::string help,
             std::vector<std::string>& field);
Option Custom(std::vector<std::string> names, std::string valueName, std::string help, Setter set);

// A number from `lowest` to `highest` into `field` (a T or a std::optional<T>).
template <typename T, typename Field>
Option Number(std::vector<std::string> names, std::string valueName, std::string help, Field& field,
              T lowest, T highest, NumberWords words) {
    Setter set = [&field, lowest, highest, words](std::string_view text) -> std::string {
        const std::optional<T> number = ParseNumber<T>(text);
        if (number && *number >= lowest && *number <= highest) {
            field = *number;
            return {};
        }
        return words(text, number.has_value());
    };
    return Custom(std::move(names), std::move(valueName), std::move(help), std::move(set));
}

}  // namespace qel::options
