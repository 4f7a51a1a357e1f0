// The reading that every program's table of options goes through: the forms an option and
// its value may take, what stays a plain argument, and how the help is laid out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OptionTable.h"

namespace {

using qel::options::Dashes;
using Kind = qel::options::Problem::Kind;

// The targets the options write into; each case builds a new set so that nothing carries over from
// the case before it.
struct Fields {
    bool verbose = false;
    bool quiet = false;
    std::optional<int> count;
    std::vector<std::string> names;
};

// The options hold references into f, so f has to outlive any reading of the table. The count is
// accepted only from 1 to 9, and its callback builds the problem text from the value it refused.
qel::options::Table Table(Fields& f) {
    return {
        qel::options::Switch({"v", "verbose"}, "Says more.", f.verbose),
        qel::options::Switch({"q", "quiet"}, "Says less.", f.quiet),
        qel::options::Number(
            {"n", "count"}, "N", "How many.", f.count, 1, 9,
            [](std::string_view value, bool) { return "bad " + std::string(value); }),
        qel::options::Texts({"name"}, "text", "A name; repeatable.", f.names),
    };
}

std::string Problems(const qel::options::Reading& reading) {
    std::string text;
    for (const auto& p : reading.problems) {
        // The array is indexed by the value of the problem's kind, so its order has to follow the
        // declaration order of Problem::Kind.
        const char* kinds[] = {"unknown", "missing", "unexpected", "bad", "argument"};
        text += std::string(kinds[static_cast<int>(p.kind)]) + "(" + p.name + "@" +
                std::to_string(p.position) + ")";
    }
    return text;
}

// A row of arguments as a failure names it.
std::string Row(const std::vector<std::string>& arguments) {
    std::string row;
    // Each argument is followed by one space, so {"-n", "3"} becomes "-n 3 ".
    for (const std::string& argument : arguments) row += argument + " ";
    return row;
}

}  // namespace

TEST(OptionTable, EachFormOfAnOptionAndItsValue) {
    // A row holds the arguments, how dashes are read, the fields the reading should leave, and the
    // problems joined as Problems writes them.
    const struct {
        std::vector<std::string> arguments;
        Dashes dashes;
        bool verbose;
        bool quiet;
        std::optional<int> count;
        std::vector<std::string> names;
        std::string problems;
    } cases[] = {
        {{"-vq", "-n", "3"}, Dashes::Letters, true, true, 3, {}, ""},
        {{"-qn3"}, Dashes::Letters, false, true, 3, {}, ""},
        {{"-n=4"}, Dashes::Letters, false, false, 4, {}, ""},
        {{"--count=5", "--name", "-v", "--name=a=b"},
         Dashes::Letters,
         false,
         false,
         5,
         {"-v", "a=b"},
         ""},
        // A value is taken whatever it looks like; after "--" nothing is an option.
        {{"--count", "--quiet"}, Dashes::Letters, false, false, {}, {}, "bad(--count@0)"},
        {{"--", "-v", "x"}, Dashes::Letters, false, false, {}, {}, "argument(-v@1)argument(x@2)"},
        {{"-", "x"}, Dashes::Letters, false, false, {}, {}, "argument(-@0)argument(x@1)"},
        {{"-vxq"}, Dashes::Letters, true, true, {}, {}, "unknown(x@0)"},
        {{"-v=1"}, Dashes::Letters, true, false, {}, {}, "unexpected(-v@0)"},
        {{"-qn"}, Dashes::Letters, false, true, {}, {}, "missing(-qn@0)"},
        {{"-n", "0", "-n", "2"}, Dashes::Letters, false, false, 2, {}, "bad(-n@0)"},
        {{"--verbose=yes", "--bogus=1"},
         Dashes::Letters,
         true,
         false,
         {},
         {},
         "unexpected(--verbose@0)unknown(bogus@1)"},
        // Read as words, "-vq" is one name, as Qt reads "-platform".
        {{"-vq", "-count", "6", "-v"}, Dashes::Words, true, false, 6, {}, "unknown(vq@0)"},
    };
    // Some rows to trace: in "-qn3" the letters are q and then n, and n takes the rest, "3", as
    // its value. In "-n 0 -n 2", 0 falls outside 1 to 9 and is reported at position 0, and the
    // later 2 is then taken. In "-qn" the value is missing, so the problem names the whole
    // argument.
    for (const auto& c : cases) {
        SCOPED_TRACE(Row(c.arguments));
        Fields f;
        // The same table and the same arguments read differently with Dashes::Words: a single dash
        // then begins a whole name, so "-count 6" sets the count.
        const qel::options::Reading reading = qel::options::Read(Table(f), c.arguments, c.dashes);
        EXPECT_EQ(f.verbose, c.verbose);
        EXPECT_EQ(f.quiet, c.quiet);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.names, c.names);
        EXPECT_EQ(Problems(reading), c.problems);
    }
}

// Qt's words for arguments that do not split into options and values: the last missing or
// unexpected value before any unknown option, the unknown options together.
TEST(OptionTable, SplitProblemsInQtsWords) {
    // In the last row, a refused value and a stray argument are not split problems, so the words
    // are empty.
    const struct {
        std::vector<std::string> arguments;
        std::string words;
    } cases[] = {
        {{"--x", "-y", "stray"}, "Unknown options: x, y."},
        {{"--x"}, "Unknown option 'x'."},
        {{"--x", "--verbose=1", "-n"}, "Missing value after '-n'."},
        {{"-n", "0", "stray"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Row(c.arguments));
        Fields f;
        EXPECT_EQ(qel::options::Read(Table(f), c.arguments, Dashes::Letters).splitProblem(),
                  c.words);
    }
}

TEST(OptionTable, HelpWrapsBesideTheNamesAndPutsALongNameOnItsOwnLines) {
    Fields f;
    bool flag = false;
    qel::options::Table table = Table(f);
    // The name is 50 characters with its dashes, which is too wide for the names column, so it
    // breaks after "col" and continues on the next line. Its help starts at column 53, and the
    // text wraps at the last space before column 79, so "Wrapped at the last space" ends at column
    // 78.
    table.push_back(qel::options::Switch(
        {"an-option-whose-name-is-far-too-long-for-any-column-at-all"},
        "Wrapped at the last space before the 79th column, so that this line breaks once.", flag));
    // A switch with empty help text gets no line in the help; the expected text below has none for
    // "hidden".
    table.push_back(qel::options::Switch({"hidden"}, {}, flag));
    // Each name is indented by two spaces and padded out to the column where the help starts.
    EXPECT_EQ(qel::options::HelpText("prog [options]", "Does things.", table),
              "Usage: prog [options]\n"
              "Does things.\n"
              "\n"
              "Options:\n"
              "  -v, --verbose                                      Says more.\n"
              "  -q, --quiet                                        Says less.\n"
              "  -n, --count <N>                                    How many.\n"
              "  --name <text>                                      A name; repeatable.\n"
              "  --an-option-whose-name-is-far-too-long-for-any-col Wrapped at the last space\n"
              "  umn-at-all                                         before the 79th column, so\n"
              "                                                     that this line breaks once.\n");
}
