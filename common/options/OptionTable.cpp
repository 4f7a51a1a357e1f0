/*
 * Reads a command line against a table of options and lays out the help and version text. Read
 * builds a Reader that walks the arguments once, left to right, calling each option's setter as
 * its value is met and collecting found options and problems, with their positions, into a
 * Reading. AnswerFirst uses those positions to choose between a fault, the help and the version.
 * HelpText builds every option's names in one pass and pairs them with their help through Wrapped
 * in a second. The row builders capture the caller's fields by reference, so those fields must
 * outlive every Read of the table.
 */
#include "OptionTable.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "QelVersion.h"

namespace qel::options {

namespace {

using Kind = Problem::Kind;

class Reader {
  public:
    Reader(const Table& table, const std::vector<std::string>& arguments)
        : table_(table), arguments_(arguments) {}

    Reading run(Dashes dashes) {
        bool plain = false;
        // index_ is a member so takeNext can step past a value argument; position_ keeps the
        // option's own argument, so problems and found entries point at the option, not at its
        // value.
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            const std::string& argument = arguments_[index_];
            position_ = index_;
            // A lone "-", any argument not led by a dash and everything after "--" become Argument
            // problems: the reader keeps no plain arguments.
            if (plain || argument.size() < 2 || argument[0] != '-') {
                problem(Kind::Argument, argument);
            } else if (argument == "--") {
                plain = true;
            } else if (argument[1] == '-') {
                named(argument, 2);
            } else if (dashes == Dashes::Words) {
                named(argument, 1);
            } else {
                letters(argument);
            }
        }
        return std::move(reading_);
    }

  private:
    // A linear search over every name of every row; when two rows share a name, the earlier row
    // wins.
    const Option* find(std::string_view name) const {
        for (const Option& option : table_) {
            if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) {
                return &option;
            }
        }
        return nullptr;
    }

    // The whole argument is always taken from position_, even when the problem is met while a
    // value comes from the next argument.
    void problem(Kind kind, std::string name, std::string words = {}) {
        reading_.problems.push_back(
            {kind, arguments_[position_], std::move(name), std::move(words), position_});
    }

    // Found entries carry the option's last name, so Reading::position must be asked with that
    // name, e.g. "help" for a row named {"h", "help"}.
    void found(const Option& option) { reading_.found.push_back({option.names.back(), position_}); }

    void take(const Option& option, std::string_view value, std::string_view typed) {
        std::string words = option.set(value);
        if (!words.empty()) problem(Kind::BadValue, std::string(typed), std::move(words));
    }

    // The value of an option whose argument holds none: the next argument.
    void takeNext(const Option& option) {
        const std::string& argument = arguments_[position_];
        // The next argument is taken whatever it looks like: "--out --help" makes "--help" the
        // value of --out, not a found option.
        if (index_ + 1 >= arguments_.size()) {
            problem(Kind::MissingValue, argument);
            return;
        }
        take(option, arguments_[++index_], argument);
    }

    // "--name", "--name=value" (and "-name" read as words).
    void named(const std::string& argument, std::size_t dashes) {
        const std::size_t equals = argument.find('=');
        const std::string typed = argument.substr(0, equals);
        // typed keeps the dashes for messages while the lookup strips them; without an '=' typed
        // is the whole argument.
        const Option* option = find(std::string_view(typed).substr(dashes));
        if (option == nullptr) {
            problem(Kind::UnknownOption, typed.substr(dashes));
            return;
        }
        // Recorded before the value is checked, so an option with a bad or missing value still
        // counts as given.
        found(*option);
        if (option->valueName.empty()) {
            // A switch given a value is still given, as Qt's parser has it.
            take(*option, {}, typed);
            // Example: "--verbose=1" sets the switch, then reports UnexpectedValue with the name
            // "--verbose".
            if (equals != std::string::npos) problem(Kind::UnexpectedValue, typed);
        } else if (equals != std::string::npos) {
            // "--out=" passes an empty text to the setter.
            take(*option, std::string_view(argument).substr(equals + 1), typed);
        } else {
            takeNext(*option);
        }
    }

    // "-abc": -a -b -c, until a letter that takes a value: the rest of the argument (after
    // an '=' if one follows the letter) or else the next argument.
    void letters(const std::string& argument) {
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const Option* option = find(std::string_view(argument).substr(at, 1));
            // An unknown letter is reported and the rest of the group is still read.
            if (option == nullptr) {
                problem(Kind::UnknownOption, argument.substr(at, 1));
                continue;
            }
            found(*option);
            const bool more = at + 1 < argument.size();
            const bool equals = more && argument[at + 1] == '=';
            if (!option->valueName.empty()) {
                const std::string typed = argument.substr(0, at + 1);
                if (more) {
                    // Example: "-vn5" sets -v, then gives "5" to -n with typed "-vn"; "-n=5" also
                    // gives "5", since the '=' is skipped.
                    take(*option, std::string_view(argument).substr(at + (equals ? 2 : 1)), typed);
                } else {
                    takeNext(*option);
                }
                // A letter that takes a value ends the group, since the rest of the argument was
                // its value or there was none.
                return;
            }
            take(*option, {}, argument.substr(0, at + 1));
            // The switch stays set, but nothing after the '=' is read: "-v=x" reports
            // UnexpectedValue for "-v".
            if (equals) {
                problem(Kind::UnexpectedValue, argument.substr(0, at + 1));
                return;
            }
        }
    }

    const Table& table_;
    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    std::size_t position_ = 0;
    Reading reading_;
};

// One option's lines: its names, padded to `width`, and its help wrapped beside them; a name
// wider than the column goes on over the following lines. Qt's parser lays its help out so.
std::string Wrapped(const std::string& names, std::size_t width, const std::string& help) {
    std::size_t nameAt = 0;
    // Hands out the names `width` characters at a time; once they are used up it yields empty
    // text, which the caller pads with spaces.
    const auto nextNames = [&] {
        std::string part = names.substr(std::min(nameAt, names.size()), width);
        nameAt += part.size();
        return part;
    };
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::string text;
    // The help column: 79 columns less two leading spaces, the name column and one separating
    // space. Example: width 20 leaves 56.
    const std::size_t max = 79 - (2 + width + 1);
    const std::size_t length = help.size();
    std::size_t lineStart = 0;
    constexpr std::size_t kNone = std::string::npos;
    std::size_t lastSpace = kNone;
    std::size_t column = 0;
    for (std::size_t i = 0; i < length; ++i) {
        ++column;
        const char c = help[i];
        if (isSpace(c)) lastSpace = i;
        std::optional<std::size_t> breakAt;
        std::size_t nextStart = 0;
        // In priority: past the width, break at the last space seen; with no space and the line
        // full, or at the help's last character, break after the current character, cutting a long
        // word; at a newline, break there and drop it.
        if (column > max && lastSpace != kNone) {
            breakAt = lastSpace;
            nextStart = lastSpace + 1;
        } else if ((column > max - 1 && lastSpace == kNone) || i == length - 1) {
            breakAt = i + 1;
            nextStart = i + 1;
        } else if (c == '\n') {
            breakAt = i;
            nextStart = i + 1;
        }
        if (breakAt) {
            std::string name = nextNames();
            name.resize(std::max(name.size(), width), ' ');
            text += "  " + name + ' ' + help.substr(lineStart, *breakAt - lineStart) + '\n';
            column = 0;
            lastSpace = kNone;
            lineStart = nextStart;
            // One whitespace character at the start of the next line is dropped, so wrapped lines
            // do not start with a space.
            if (lineStart < length && isSpace(help[lineStart])) ++lineStart;
            i = lineStart;
        }
    }
    while (nameAt < names.size()) text += "  " + nextNames() + '\n';
    return text;
}

}  // namespace

// Only the first occurrence counts; a repeat of the option later on is not seen here.
std::optional<std::size_t> Reading::position(std::string_view name) const {
    for (const Found& option : found) {
        if (option.name == name) return option.position;
    }
    return std::nullopt;
}

const Problem* Reading::first(Problem::Kind kind) const {
    for (const Problem& problem : problems) {
        if (problem.kind == kind) return &problem;
    }
    return nullptr;
}

// Only MissingValue and UnexpectedValue compete for last, the later one winning; BadValue and
// Argument are ignored. Example: unknown x and y alone give "Unknown options: x, y.".
std::string Reading::splitProblem() const {
    std::string unknown;
    std::size_t unknownCount = 0;
    std::string last;
    for (const Problem& problem : problems) {
        if (problem.kind == Kind::MissingValue) {
            last = "Missing value after '" + problem.name + "'.";
        } else if (problem.kind == Kind::UnexpectedValue) {
            last = "Unexpected value after '" + problem.name + "'.";
        } else if (problem.kind == Kind::UnknownOption) {
            unknown += (unknownCount++ == 0 ? "" : ", ") + problem.name;
        }
    }
    if (!last.empty()) return last;
    if (unknownCount == 1) return "Unknown option '" + unknown + "'.";
    if (unknownCount > 1) return "Unknown options: " + unknown + ".";
    return {};
}

Reading Read(const Table& table, const std::vector<std::string>& arguments, Dashes dashes) {
    return Reader(table, arguments).run(dashes);
}

std::string HelpText(std::string_view usage, std::string_view description, const Table& table) {
    std::string text = "Usage: " + std::string(usage) + '\n';
    if (!description.empty()) text += std::string(description) + '\n';
    text += "\nOptions:\n";
    std::vector<std::string> names;
    std::size_t widest = 0;
    for (const Option& option : table) {
        // Rows without help are skipped here and again in the second loop, which keeps `names` in
        // step with the rows it is paired with.
        if (option.help.empty()) continue;
        std::string shown;
        for (const std::string& name : option.names) {
            // One-letter names get one dash, longer ones two: {"n", "cards"} with value "count"
            // shows as "-n, --cards <count>".
            shown +=
                (shown.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + name;
        }
        if (!option.valueName.empty()) shown += " <" + option.valueName + '>';
        widest = std::max(widest, shown.size());
        names.push_back(std::move(shown));
    }
    // One column beyond the widest names, capped at 50. Example: "-n, --cards <count>" (19
    // characters) as the widest gives 20.
    const std::size_t width = std::min<std::size_t>(50, widest + 1);
    auto name = names.begin();
    for (const Option& option : table) {
        if (!option.help.empty()) text += Wrapped(*name++, width, option.help);
    }
    return text;
}

std::string VersionLine(std::string_view program) {
    // QEL_UTILITY_VERSION is joined by literal concatenation, so it has to expand to a string
    // literal.
    return std::string(program) + " " QEL_UTILITY_VERSION "\n";
}

std::optional<int> AnswerFirst(std::string_view program, const Reading& reading,
                               std::string_view usage, bool help, bool version) {
    // The arguments are taken in their order: --help before a fault answers, after it not.
    const Problem* problem = reading.first();
    const auto helpAt = reading.position("help");
    // A problem at the same position as --help, such as "--help=x", does not beat it: only
    // problems strictly before --help are told.
    if (problem != nullptr && (!helpAt || problem->position < *helpAt)) {
        // A BadValue prints only the setter's words; every other problem prints the whole
        // argument, then the usage.
        std::cerr << program << ": "
                  << (problem->kind == Problem::Kind::BadValue
                          ? problem->words
                          : "bad argument " + problem->argument + "\n" + std::string(usage));
        return 2;
    }
    if (help) {
        std::cout << usage;
        return 0;
    }
    if (version) {
        std::cout << VersionLine(program);
        return 0;
    }
    return std::nullopt;
}

void ForbidCoreFiles(const char* program) {
    // Both the soft and the hard limit go to zero, so the process cannot raise them again without
    // privilege; a failure is only reported, and the program goes on.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        std::perror((std::string(program) + ": setrlimit").c_str());
    }
}

// `value` lets a row clear the field instead of setting it; the lambda holds a reference to the
// field.
Option Switch(std::vector<std::string> names, std::string help, bool& field, bool value) {
    return Custom(std::move(names), {}, std::move(help), [&field, value](std::string_view) {
        field = value;
        return std::string();
    });
}

Option Text(std::vector<std::string> names, std::string valueName, std::string help,
            std::string& field) {
    return Custom(std::move(names), std::move(valueName), std::move(help),
                  [&field](std::string_view value) {
                      // A repeated option overwrites, so the last value given is kept.
                      field = value;
                      return std::string();
                  });
}

Option Texts(std::vector<std::string> names, std::string valueName, std::string help,
             std::vector<std::string>& field) {
    return Custom(std::move(names), std::move(valueName), std::move(help),
                  [&field](std::string_view value) {
                      // Each occurrence appends, in the order of the arguments.
                      field.emplace_back(value);
                      return std::string();
                  });
}

Option Custom(std::vector<std::string> names, std::string valueName, std::string help, Setter set) {
    return Option{std::move(names), std::move(valueName), std::move(help), std::move(set)};
}

}  // namespace qel::options
