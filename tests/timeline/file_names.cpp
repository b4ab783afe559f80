// The names of the tool's files from the user's patterns (file_names.h), on a table of patterns
// and writers, and the launchers' ranks read as numbers or refused:
//
//   forkjoin-timeline-file-names
//
// exits with 0 if every case holds, else prints each that does not and exits with 1.
#include "file_names.h"

#include <cstdio>
#include <string>

namespace {

using timeline::Writer;

int failures = 0;

void expect(const std::string& what, const std::string& actual, const std::string& expected)
{
    if (actual != expected) {
        (void)std::fprintf(stderr, "not so: %s is \"%s\", expected \"%s\"\n", what.c_str(),
                           actual.c_str(), expected.c_str());
        ++failures;
    }
}

struct Named {
    const char* pattern;
    Writer writer;
    std::string expected;
};

// A rank 3 of host "node.a" and process 42, and the same process on its own.
constexpr Writer rank3{3, "node.a", 42};
constexpr Writer alone{-1, "node.a", 42};

// Patterns with a placeholder that is none: a % at the end, a letter of its own, %R, a space.
struct Refused {
    const char* pattern;
    const char* problem;
};
const Refused refused[] = {
    {"m%", "a lone % at the end (%% is a percent sign)"},
    {"m.json%", "a lone % at the end (%% is a percent sign)"},
    {"m%%%", "a lone % at the end (%% is a percent sign)"},
    {"m%x.json", "%x is not one of %r (the rank), %h (the host), %p (the process), "
                 "%% (a percent sign)"},
    {"m%R", "%R is not one of %r (the rank), %h (the host), %p (the process), "
            "%% (a percent sign)"},
    {"100% done", "%\\x20 is not one of %r (the rank), %h (the host), %p (the process), "
                  "%% (a percent sign)"},
    {"%r%q", "%q is not one of %r (the rank), %h (the host), %p (the process), "
             "%% (a percent sign)"},
};
const char* accepted[] = {"", "m.json", "%r%h%p%%", "/w/%%x", "%%"};

// The launchers' ranks: a plain decimal number, else -1.
struct Number {
    const char* text;
    long long value;
};
const Number numbers[] = {
    {"0", 0}, {"3", 3}, {"10", 10}, {"999999999", 999999999},
    {"", -1}, {"-1", -1}, {"+1", -1}, {" 1", -1}, {"1 ", -1}, {"1x", -1}, {"03", -1},
    {"00", -1}, {"0x1", -1}, {"1e3", -1}, {"1000000000", -1}, {"99999999999999999999", -1},
};

}  // namespace

int main()
{
    const std::string long_host(255, 'h');
    const Named named[] = {
        // A rank without %r: .rank-N before the file name's extension, or at the end of a name
        // without one; a dot in a directory or at the start of a hidden file's name is none.
        {"m.json", rank3, "m.rank-3.json"},
        {"/w/m.json", rank3, "/w/m.rank-3.json"},
        {"/w/m.summary.json", rank3, "/w/m.summary.rank-3.json"},
        {"/w/m", rank3, "/w/m.rank-3"},
        {"/w.d/m", rank3, "/w.d/m.rank-3"},
        {"/w.d/x.y/m.svg", rank3, "/w.d/x.y/m.rank-3.svg"},
        {"/w/.trace", rank3, "/w/.trace.rank-3"},
        {"/w/.trace.json", rank3, "/w/.trace.rank-3.json"},
        {"m.", rank3, "m.rank-3."},
        {"/w.d/", rank3, "/w.d/.rank-3"},
        {"m.json", {0, "node.a", 42}, "m.rank-0.json"},
        {"m.json", {123456789, "n", 1}, "m.rank-123456789.json"},
        // %r anywhere: no suffix.
        {"/w/%r/m.json", rank3, "/w/3/m.json"},
        {"/w/m-%r.json", rank3, "/w/m-3.json"},
        {"%r%r", rank3, "33"},
        // The other placeholders, and a host whose dots are no extension.
        {"/w/%h-%p.json", rank3, "/w/node.a-42.rank-3.json"},
        {"/w/m.%h", rank3, "/w/m.rank-3.node.a"},
        {"/w/%h", rank3, "/w/node.a.rank-3"},
        {"/w/%h/m.json", {7, long_host, 42}, "/w/" + long_host + "/m.rank-7.json"},
        // %% is a percent sign, and %%r no rank.
        {"/w/100%%.json", rank3, "/w/100%.rank-3.json"},
        {"/w/m%%r.json", rank3, "/w/m%r.rank-3.json"},
        {"/w/m%%%r.json", rank3, "/w/m%3.json"},
        {"/w/%%%%", rank3, "/w/%%.rank-3"},
        // On its own: the name as it is, byte for byte, what is no placeholder too.
        {"m.json", alone, "m.json"},
        {"/w.d/m", alone, "/w.d/m"},
        {"/w/%h-%p-%r.json", alone, "/w/%h-%p-%r.json"},
        {"/w/100%%.json", alone, "/w/100%%.json"},
        {"/w/m%%r.json", alone, "/w/m%%r.json"},
        {"results/100%done.json", alone, "results/100%done.json"},
        {"/w/m%", alone, "/w/m%"},
        {"/w/%R% \x01", alone, "/w/%R% \x01"},
    };
    for (const Named& entry : named) {
        expect(std::string("the name of \"") + entry.pattern + "\" for rank " +
                   std::to_string(entry.writer.rank),
               timeline::file_name(entry.pattern, entry.writer), entry.expected);
    }
    for (const Refused& entry : refused)
        expect(std::string("the problem of \"") + entry.pattern + "\"",
               timeline::pattern_problem(entry.pattern), entry.problem);
    for (const char* pattern : accepted)
        expect(std::string("the problem of \"") + pattern + "\"",
               timeline::pattern_problem(pattern), "");
    // What rank 0 says every rank's files are: the pattern that each rank expands.
    expect("every rank's pattern of \"/w.d/m\"", timeline::every_rank("/w.d/m"),
           "/w.d/m.rank-%r");
    expect("every rank's pattern of \"/w/%r.json\"", timeline::every_rank("/w/%r.json"),
           "/w/%r.json");
    expect("the pattern of a directory \"/w/100%x\"", timeline::literal("/w/100%x"),
           "/w/100%%x");
    for (const Number& entry : numbers)
        expect(std::string("the number \"") + entry.text + "\"",
               std::to_string(timeline::plain_number(entry.text)), std::to_string(entry.value));
    return failures == 0 ? 0 : 1;
}
