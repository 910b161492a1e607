// The script language: lexing, parsing, evaluation rules, calls and Import.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avs/core/env.h"
#include "support/testutil.h"

using avs::Env;
using avs::Error;
using avs::Value;

namespace {

// A clip with video only, distinguishable by its frame count.
class FakeClip : public avs::Clip {
public:
    // Only the frame count varies between instances. The 8x2 BGR24 picture at 25 fps keeps frames
    // tiny, and the audio fields of vi_ are left at their defaults.
    explicit FakeClip(int frames)
    {
        vi_.width = 8;
        vi_.height = 2;
        vi_.fps_numerator = 25;
        vi_.fps_denominator = 1;
        vi_.num_frames = frames;
        vi_.pixel_type = avs::CS_BGR24;
    }
    const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
    // The frame number is ignored and a new frame is allocated on every call, so the content of a
    // FakeClip carries no information. Tests tell clips apart by num_frames.
    avs::PVideoFrame GetFrame(int) override { return std::make_shared<avs::VideoFrame>(vi_.RowSize(), vi_.height); }
    void GetAudio(void* buf, int64_t, int64_t count) override { avs::FillSilence(buf, count, vi_); }

private:
    avs::VideoInfo vi_;
};

int Frames(const Value& v) { return v.asClip()->GetVideoInfo().num_frames; }

// Turns a value into text whose prefix names its type, so one string comparison checks type and
// value together: the int 3 gives "i3" and the float 3 gives "f3.000000". Floats go through
// std::to_string and are rounded to six decimals, so exact float checks must compare asFloat()
// instead.
std::string Describe(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Void: return "void";
    case Value::Type::Clip: return "clip" + std::to_string(Frames(v));
    case Value::Type::Bool: return v.asBool() ? "true" : "false";
    case Value::Type::Int: return "i" + std::to_string(v.asInt());
    case Value::Type::Float: return "f" + std::to_string(v.asFloat());
    case Value::Type::String: return "s" + v.asString();
    case Value::Type::Array: {
        std::string r = "[";
        // A size above 1 means something already follows the opening bracket, and every element
        // adds at least one character, so the comma lands only between elements. Nested arrays
        // recurse, as in "[[i1,i2],sz]".
        for (const Value& e : v.asArray()) r += (r.size() > 1 ? "," : "") + Describe(e);
        return r + "]";
    }
    }
    return "?";
}

// An Env with small test functions, independent of the media functions.
void AddTestFunctions(Env& env)
{
        env.AddFunction({"MakeClip", "i", [](const std::vector<Value>& a, Env&) {
                             return Value(avs::PClip(std::make_shared<FakeClip>(a[0].asInt())));
                         }});
        env.AddFunction({"Cut", "ci", [](const std::vector<Value>& a, Env&) {
                             return Value(avs::PClip(std::make_shared<FakeClip>(a[1].asInt())));
                         }});
        env.AddFunction({"FrameCount", "c", [](const std::vector<Value>& a, Env&) { return Value(Frames(a[0])); }});
        // Echoes its slots, to show how arguments were matched.
        env.AddFunction({"Show", "i[b]i[c]s[d]f", [](const std::vector<Value>& a, Env&) {
                             // The whole argument vector is wrapped as an array, described, and
                             // returned as a string. That is why expectations read
                             // "s[i1,void,void,void]": the leading s belongs to the returned
                             // string, and void marks an optional slot that was not given.
                             return Value(Describe(Value(a)));
                         }});
        // The repeated arguments arrive as one array in a single slot, so the description has two
        // pairs of brackets: Many("a", "b") yields "s[[sa,sb]]".
        env.AddFunction({"Many", "s+", [](const std::vector<Value>& a, Env&) { return Value(Describe(Value(a))); }});
        // With i* the first slot is an array even when no int is passed, whereas the omitted x is
        // void. Opt() therefore shows "s[[],void]".
        env.AddFunction({"Opt", "i*[x]s", [](const std::vector<Value>& a, Env&) { return Value(Describe(Value(a))); }});
        // The order of these four registrations is part of what is tested. Overloads are tried in
        // the order added and an int is accepted for f, so Kind(1) reports "float" and never gets
        // to the i version. The "." version takes whatever is left, such as a bool or a clip, and
        // has to stay last.
        env.AddFunction({"Kind", "f", [](const std::vector<Value>&, Env&) { return Value("float"); }});
        env.AddFunction({"Kind", "i", [](const std::vector<Value>&, Env&) { return Value("int"); }});
        env.AddFunction({"Kind", "s", [](const std::vector<Value>&, Env&) { return Value("string"); }});
        env.AddFunction({"Kind", ".", [](const std::vector<Value>&, Env&) { return Value("other"); }});
        // Leaves the clip in a[0] out of the result, so that expectations show just how tempo and
        // rate were filled.
        env.AddFunction({"Stretch", "c[tempo]f[rate]f", [](const std::vector<Value>& a, Env&) {
                             return Value(Describe(Value(std::vector<Value>{a[1], a[2]})));
                         }});
        env.AddFunction({"IntOnly", "i", [](const std::vector<Value>& a, Env&) { return a[0]; }});
        // The explicit return type is needed because the body only throws. Without it the lambda
        // would be deduced to return void and would not fit where a Value is expected.
        env.AddFunction({"Boom", "", [](const std::vector<Value>&, Env&) -> Value { throw Error("Boom: it broke"); }});
        // An omitted file argument arrives as void, so the isString() test selects between
        // resolving a path and reporting the current folder. The import test uses both forms to
        // observe which folder is in force.
        env.AddFunction({"Folder", "[file]s", [](const std::vector<Value>& a, Env& e) {
                             return Value(a[0].isString() ? e.ResolvePath(a[0].asString()) : e.CurrentFolder());
                         }});
        // The splices behind + and ++, unless the media functions already brought them.
        for (const char* name : {"UnalignedSplice", "AlignedSplice"}) {
            if (env.FunctionExists(name)) continue;
            // The first clip has its own slot and the remaining ones share an array, so at least
            // two clips are required. The result is a new clip whose length is the sum, which
            // makes a splice visible through its frame count: 2 and 3 frames give 5.
            env.AddFunction({name, "cc+", [](const std::vector<Value>& a, Env&) {
                                 int n = Frames(a[0]);
                                 for (const Value& c : a[1].asArray()) n += Frames(c);
                                 return Value(avs::PClip(std::make_shared<FakeClip>(n)));
                             }});
        }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own Env. Within one
// test, variables and last persist from one Run or ErrorOf call to the next.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override { AddTestFunctions(env); }

    std::string Run(const std::string& text) { return Describe(env.Evaluate(text)); }
    // Returns the message of an avs::Error, or the marker "(no error)" when evaluation succeeds,
    // so a missing error shows up as an ordinary string mismatch. Exceptions of other types pass
    // through. The name is what the message gives as the script's location.
    std::string ErrorOf(const std::string& text, const std::string& name = "[script]")
    {
        try {
            env.Evaluate(text, name);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    Env env;
};

TEST_F(LangTest, ExpressionsFollowPrecedenceGroupingAndTypes)
{
    // Some rows pin down less obvious rules. 10 - 3 + 2 is 10 - (3 + 2), hence 5. Integer division
    // truncates toward zero and the remainder takes the sign of the dividend, so -7 / 2 is -3 and
    // -7 % 3 is -1. Ints are 32 bits and wrap: $FFFFFFFF is -1, and 2147483647 + 1 is the lowest
    // int. Strings compare without regard to case.
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        {"1 + 2 * 3", "i7"},
        {"(1 + 2) * 3", "i9"},
        {"10 - 3 - 2", "i9"},  // 10 - (3 - 2): + - ++ group from the right
        {"10 - 3 + 2", "i5"},
        {"2 * 6 / 4", "i3"},   // * / % group from the left
        {"12 / 4 / 3", "i1"},
        {"7 / 2", "i3"},
        {"-7 / 2", "i-3"},
        {"7 % 3", "i1"},
        {"-7 % 3", "i-1"},
        {"7 % -3", "i1"},
        {"7 / 2.0", "f3.500000"},
        {"7.5 % 2", "f1.500000"},
        {"1 + 1", "i2"},
        {"1 + 1.0", "f2.000000"},
        {".5 + 5.", "f5.500000"},
        {"$FF + $10", "i271"},
        {"$ff", "i255"},
        {"$FFFFFFFF", "i-1"},
        {"2147483647 + 1", "i-2147483648"},
        {"- 2 * 3", "i-6"},
        {"-(3)", "i-3"},
        {"+4", "i4"},
        {"--4", "i4"},
        {"!true", "false"},
        {"!(1 == 2)", "true"},
        {"1 < 2 && 2 < 3", "true"},
        {"1 < 2 && 2 > 3", "false"},
        {"true || 1/0 == 0", "true"},  // short-circuit: the division never runs
        {"false && 1/0 == 0", "false"},
        {"false || 1 + 1 == 2", "true"},  // comparisons bind tighter than || and &&
        {"1 == 1 ? 10 : 20", "i10"},
        {"false ? 1 : true ? 2 : 3", "i2"},
        {"1 + 1 == 2 ? \"yes\" : \"no\"", "syes"},
        {"1 <> 2", "true"},
        {"1 != 1", "false"},
        {"3 >= 3", "true"},
        {"3 <= 2.5", "false"},
        {"2 == 2.0", "true"},
        {"\"ab\" + \"cd\" + \"ef\"", "sabcdef"},
        {"\"ABC\" == \"abc\"", "true"},
        {"\"abc\" < \"ABD\"", "true"},
        {"\"C:\\Filme\\cut.wav\"", "sC:\\Filme\\cut.wav"},  // a backslash is a plain character
        {"\"\"\"say \"hi\" \"\"\"", "ssay \"hi\" "},
        {"\"\"", "s"},
        {"TRUE == True", "true"},
    };
    // One Env serves all rows because none of them assigns a variable or yields a clip, so no row
    // can affect a later one.
    for (const Case& c : cases) EXPECT_EQ(Run(c.expr), c.want) << c.expr;
}

TEST_F(LangTest, FloatsAreDoubles)
{
    // These checks compare doubles exactly rather than through Describe, whose six decimals would
    // hide a loss of precision. An intermediate result held in single precision would miss the
    // expected digits.
    const Value v = env.Evaluate("(100.0*25.0)/23.976");
    ASSERT_TRUE(v.isFloat());
    EXPECT_EQ(v.asFloat(), 104.27093760427094);
    EXPECT_EQ(env.Evaluate("0.1 + 0.2").asFloat(), 0.1 + 0.2);
    // The int operand has to be converted to double before dividing, just as C++ does on the
    // right-hand side.
    EXPECT_EQ(env.Evaluate("74925 / 23.976").asFloat(), 74925 / 23.976);
}

TEST_F(LangTest, CommentsContinuationsAndEndMarker)
{
    // Line endings are mixed on purpose. The c = 99 sits inside the outer [* *] comment, which
    // ends only after the inner one has closed, so it never runs. A backslash continues a
    // statement from either side of the line break: d = a + b gives 3, and e = c + 10 gives 13.
    // Text after __END__ would be a syntax error if it were parsed.
    const std::string script =
        "# a comment line\r\n"
        "a = 1 # trailing comment\r\n"
        "/* a block\n comment */ b = 2\n"
        "[* nested [* inner *] still comment\n c = 99 *]\n"
        "c = 3\n"
        "d = a + \\\n"
        "    b\n"
        "e = c\n"
        "  \\ + 10\n"
        "s = \"two\n"
        "lines\"\n"
        "\t\n"
        "a * 1000 + b * 100 + c * 10 + d + e\n"
        "__END__\n"
        "this is not ( script\n";
    EXPECT_EQ(Run(script), "i1246");  // 1000 + 200 + 30 + 3 + 13
    // A string may span lines, and the line break becomes part of its value.
    Value s;
    ASSERT_TRUE(env.GetVar("s", s));
    EXPECT_EQ(s.asString(), "two\nlines");
}

TEST_F(LangTest, NamesAreCaseInsensitive)
{
    EXPECT_EQ(Run("Value = 5\nVALUE + value"), "i10");
    EXPECT_EQ(Run("makeclip(3).FRAMECOUNT"), "i3");
    // Parameter names ignore case as well: B fills the slot declared as b.
    EXPECT_EQ(Run("show(1, B=2)"), "s[i1,i2,void,void]");
    Value v;
    EXPECT_TRUE(env.GetVar("vAlUe", v));
}

TEST_F(LangTest, ArgumentsMatchSignatures)
{
    // Omitted optional slots come out as void. Named arguments do not use up a position, so in
    // Show(c="x", 1) the 1 still goes to the first slot. In the d=2 row the value stays an int
    // although the slot is declared as float: matching accepts it without converting it.
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        {"Show(1)", "s[i1,void,void,void]"},
        {"Show(1, 2, \"x\", 1.5)", "s[i1,i2,sx,f1.500000]"},  // optional ones positionally
        {"Show(1, d=2, c=\"x\")", "s[i1,void,sx,i2]"},          // by name, any order; int for float
        {"Show(c=\"x\", 1)", "s[i1,void,sx,void]"},            // a named one before a positional
        {"Many(\"a\")", "s[[sa]]"},
        {"Many(\"a\", \"b\", \"c\")", "s[[sa,sb,sc]]"},
        {"Opt()", "s[[],void]"},
        {"Opt(1, 2, x=\"z\")", "s[[i1,i2],sz]"},
        {"Kind(1)", "sfloat"},  // overloads are tried in order: an int fits the float one
        {"Kind(\"s\")", "sstring"},
        {"Kind(true)", "sother"},
        {"Kind(MakeClip(1))", "sother"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.expr), c.want) << c.expr;

    // Each call breaks a different matching rule, yet all must give the same message. In Show(1,
    // 2, b=3) the positional 2 has already filled b. IntOnly(2.0) shows that a float is refused
    // for an int even when it is a whole number.
    const char* invalid[] = {
        "Show()",                   // a required parameter missing
        "Show(1.5)",                // a float where an int is expected
        "Show(1, e=2)",             // an unknown name
        "Show(1, 2, b=3)",          // the same parameter twice
        "Show(1, 2, 3)",            // a positional of the wrong type
        "Show(1, 2, \"x\", 1, 5)",  // too many
        "Many()",
        "Many(1)",
        "IntOnly(2.0)",
    };
    for (const char* expr : invalid) {
        // The expected message quotes the function name, so it is cut from the call text up to the
        // first bracket: "Show(1.5)" gives "Show". Each row must therefore begin with the function
        // name, which also keeps the column at 1.
        const std::string fn = std::string(expr).substr(0, std::string(expr).find('('));
        EXPECT_EQ(ErrorOf(expr), "Script error: Invalid arguments to function '" + fn +
                                     "'. ([script], line 1, column 1)")
            << expr;
    }
}

TEST_F(LangTest, InvokeFromCode)
{
    // The names run parallel to the arguments, and an empty name marks a positional one. Here 1
    // goes to the first slot and "x" to c, again ignoring case.
    EXPECT_EQ(Describe(env.Invoke("show", {Value(1), Value("x")}, {"", "C"})), "s[i1,void,sx,void]");
    // TryInvoke returns nullopt both for an unknown name and for arguments that fit no signature,
    // so the result alone does not tell the two apart. Invoke throws a different message for each.
    EXPECT_EQ(env.TryInvoke("nosuch", {}), std::nullopt);
    EXPECT_EQ(env.TryInvoke("Show", {}), std::nullopt);
    EXPECT_TRUE(env.FunctionExists("SHOW"));
    EXPECT_FALSE(env.FunctionExists("nosuch"));
    // Import is not among the test functions, so this shows that an Env brings it along itself.
    EXPECT_TRUE(env.FunctionExists("Import"));
    try {
        env.Invoke("NoSuch", {});
        // Reached only if Invoke did not throw. FAIL() records the failure and returns from the
        // test, skipping the checks below.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Script error: There is no function named 'NoSuch'.");
    }
    try {
        env.Invoke("Show", {Value("x")});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Script error: Invalid arguments to function 'Show'.");
    }
    try {
        env.Invoke("Boom", {});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Boom: it broke");  // no location outside a script
    }
}

TEST_F(LangTest, MethodCallsAndLast)
{
    // Rows with several lines depend on last, which is set by a statement that yields a clip and
    // left alone by assignments and other values. In the fifth row FrameCount() matches nothing
    // with no arguments and is tried again with last in front. Stretch(rate=2) takes the same
    // route although it has a named argument.
    struct Case {
        const char* script;
        const char* want;
    } cases[] = {
        {"MakeClip(10).Cut(4).FrameCount", "i4"},  // chains compose left to right
        {"MakeClip(10).FrameCount()", "i10"},
        {"c = MakeClip(7)\nc.FrameCount", "i7"},
        {"MakeClip(10)\nFrameCount", "i10"},            // a bare name: F(last)
        {"MakeClip(10)\nFrameCount()", "i10"},          // no match: retried with last
        {"MakeClip(10)\nCut(3)\nFrameCount(last)", "i3"},  // Cut(3) is Cut(last, 3)
        {"MakeClip(10)\nCut(3)\nlast", "clip3"},
        {"MakeClip(10)\nx = MakeClip(2)\nlast", "clip10"},  // an assignment is not last
        {"MakeClip(10)\n5\nFrameCount", "i10"},             // a non-clip is not last
        {"MakeClip(10)", "clip10"},
        {"x = 1", "void"},
        {"", "void"},
        {"\n# only comments\n", "void"},
        {"MakeClip(1)\nreturn MakeClip(2)\nMakeClip(3)", "clip2"},
        {"x = 3\nx", "i3"},
        {"FrameCount = 4\nFrameCount", "i4"},  // a variable wins over a function
        {"MakeClip(2) + MakeClip(3)", "clip5"},
        {"MakeClip(2) ++ MakeClip(3) + MakeClip(4)", "clip9"},
        {"c = MakeClip(2)\nc = c + MakeClip(5)\nc.FrameCount", "i7"},
        {"MakeClip(1).Stretch(tempo=(100.0*25.0)/23.976)", "s[f104.270938,void]"},  // named in a method call
        {"MakeClip(1).Stretch(rate=(100.0*23.976)/25)", "s[void,f95.904000]"},
        {"MakeClip(1)\nStretch(rate=2)", "s[void,i2]"},  // last prepended to named-only arguments
    };
    for (const Case& c : cases) {
        // Variables must not carry over either: one row sets FrameCount = 4, and a variable wins
        // over the function of that name.
        Env fresh;  // `last` must not leak from one case into the next
        AddTestFunctions(fresh);
        EXPECT_EQ(Describe(fresh.Evaluate(c.script)), c.want) << c.script;
    }
}

TEST_F(LangTest, ErrorsCarryTheirLocation)
{
    // Lines and columns count from 1 and a tab is one column. A failing operator is reported at
    // the operator itself, a method call at the method's name, and a missing bracket just past the
    // end of the text: "x = (1 + 2" has 10 characters, so column 11. After a continuation the
    // physical line counts. An unterminated string or comment points to where it opened.
    struct Case {
        const char* script;
        const char* want;
    } cases[] = {
        {"Foo(1)", "Script error: There is no function named 'Foo'. (t.avs, line 1, column 1)"},
        {"x = 1\n  y = Show(\"s\")", "Script error: Invalid arguments to function 'Show'. (t.avs, line 2, column 7)"},
        {"x = 10 / (2 - 2)", "Evaluate: division by zero (t.avs, line 1, column 8)"},
        {"x = 1.0 % 0", "Evaluate: division by zero (t.avs, line 1, column 9)"},
        {"\n\n\tnosuchname", "I don't know what 'nosuchname' means. (t.avs, line 3, column 2)"},
        {"x = 2 * Boom", "Boom: it broke (t.avs, line 1, column 9)"},
        {"MakeClip(1).Boom", "Script error: Invalid arguments to function 'Boom'. (t.avs, line 1, column 13)"},
        {"a = 1 +\\\n  Boom()", "Boom: it broke (t.avs, line 2, column 3)"},
        {"x = (1 + 2", "Script error: expected ')' (t.avs, line 1, column 11)"},
        {"x = 1 2", "Script error: expected the end of the line (t.avs, line 1, column 7)"},
        {"x = \"open", "Script error: unterminated string (t.avs, line 1, column 5)"},
        {"/* open", "Script error: unterminated comment (t.avs, line 1, column 1)"},
        {"x = 1 @ 2", "Script error: unexpected character '@' (t.avs, line 1, column 7)"},
        {"x = 99999999999", "Script error: integer constant out of range (t.avs, line 1, column 5)"},
        {"1 + \"a\"", "Evaluate: operands of '+' must both be numbers, strings or clips (t.avs, line 1, column 3)"},
        {"MakeClip(1) ++ 2", "Evaluate: operands of '++' must be clips (t.avs, line 1, column 13)"},
        {"1 ? 2 : 3", "Evaluate: the condition of '?:' must be true or false (t.avs, line 1, column 3)"},
        {"Show(1)\nFrameCount", "Script error: Invalid arguments to function 'FrameCount'. (t.avs, line 2, column 1)"},
    };
    // All rows share the fixture's Env, and the last one expects FrameCount to find no clip in
    // last. A row that completes with a clip as its value would break it, so the rows using
    // MakeClip must all end in an error.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.script, "t.avs"), c.want) << c.script;

    // A syntax error anywhere stops the script before anything of it runs.
    EXPECT_EQ(ErrorOf("ran = 1\nx = (", "t.avs"), "Script error: unexpected end of the line (t.avs, line 2, column 6)");
    Value v;
    // Had the script failed while running rather than while parsing, the first statement would
    // already have set ran.
    EXPECT_FALSE(env.GetVar("ran", v));
}

TEST_F(LangTest, ImportEvaluatesFilesInTheCallersVariables)
{
    fwtest::TempDir dir;
    std::filesystem::create_directories(dir.file("sub/deeper"));
    // Paths inside a script are relative to that script's own folder, so "deeper/leaf.avs" is
    // looked up under sub. Folder() is called after the nested Import to show that the folder has
    // returned from sub/deeper to sub. The closing MakeClip gives the file its value.
    fwtest::WriteFile(dir.file("sub/inc.avs"),
                      "fromInc = base * 2\r\nImport(\"deeper/leaf.avs\")\r\nwhere = Folder()\r\n"
                      "wav = Folder(\"x.wav\")\r\nMakeClip(fromInc)\r\n");
    // The return makes 1 the value of this file and skips the second assignment, so fromLeaf must
    // stay "leaf".
    fwtest::WriteFile(dir.file("sub/deeper/leaf.avs"), "fromLeaf = \"leaf\"\nreturn 1\nfromLeaf = \"after\"\n");
    fwtest::WriteFile(dir.file("bad.avs"), "ok = 1\n\n  Show(\"x\")\n");

    env.SetVar("base", Value(21));
    // The folder passed here is where "sub/inc.avs" is looked up. With base at 21 the imported
    // file computes fromInc as 42 and ends in a clip of that length, which c receives.
    const Value r = env.Evaluate("c = Import(\"sub/inc.avs\")\nc.FrameCount", "main.avs", dir.path());
    EXPECT_EQ(Describe(r), "i42");
    const std::string sub = (std::filesystem::path(dir.path()) / "sub").string();
    struct Var {
        const char* name;
        std::string want;
    } vars[] = {
        {"fromInc", "i42"},
        {"fromLeaf", "sleaf"},  // a return ends only the imported file
        {"where", "s" + sub},
        {"wav", "s" + (std::filesystem::path(sub) / "x.wav").string()},
    };
    for (const Var& var : vars) {
        Value v;
        ASSERT_TRUE(env.GetVar(var.name, v)) << var.name;
        EXPECT_EQ(Describe(v), var.want) << var.name;
    }
    // Back in the caller the folder is the caller's again.
    EXPECT_EQ(env.CurrentFolder(), "");
    // A relative name is joined to the folder passed to this one evaluation.
    EXPECT_EQ(Describe(env.Evaluate("Folder(\"y.wav\")", "m", dir.path())),
              "s" + (std::filesystem::path(dir.path()) / "y.wav").string());
    EXPECT_EQ(env.ResolvePath("/abs/z.wav"), "/abs/z.wav");

    // Import from code resolves against the current folder and returns the file's value.
    EXPECT_EQ(Describe(env.Import(dir.file("sub/deeper/leaf.avs"))), "i1");

    // An error inside carries the inner location, then the caller's.
    const std::string badPath = (std::filesystem::path(dir.path()) / "bad.avs").string();
    // Locations are appended from the inside out: first the failing call in bad.avs, after one
    // statement and an empty line, then the Import in the caller.
    EXPECT_EQ(ErrorOf("x = 1\nImport(\"" + badPath + "\")", "main.avs"),
              "Script error: Invalid arguments to function 'Show'. (" + badPath +
                  ", line 3, column 3) (main.avs, line 2, column 1)");
    // A file that cannot be opened has no position of its own, so only the caller's location
    // follows.
    EXPECT_EQ(ErrorOf("Import(\"" + dir.file("missing.avs") + "\")", "main.avs"),
              "Import: couldn't open \"" + dir.file("missing.avs") + "\" (main.avs, line 1, column 1)");

    // A file importing itself ends with an error, not a crash.
    fwtest::WriteFile(dir.file("loop.avs"), "Import(\"loop.avs\")\n");
    const std::string loop = ErrorOf("Import(\"" + dir.file("loop.avs") + "\")");
    // rfind with position 0 tests for a prefix. Only the start is compared because the locations
    // of the nested imports follow the message.
    EXPECT_EQ(loop.rfind("Import: more than 64 nested imports (does a script import itself?)", 0), 0u) << loop;
}

// What is no script is refused before a byte is read: a device or a FIFO would be read
// forever (or block the open), a huge file is no script anyone wrote.
TEST_F(LangTest, ImportRefusesWhatIsNoScript)
{
    fwtest::TempDir dir;
    const std::string fifo = dir.file("fifo.avs");
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none.
    // Import must find out the file type before opening it, or the test would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.file("big.avs");
    fwtest::WriteFile(big, "");
    // 17 MiB is 17825792 bytes, just over the limit of 16777216, which is 16 MiB. Both numbers
    // appear in the expected message, so changing the limit or this size means changing that text
    // too.
    std::filesystem::resize_file(big, 17 * 1024 * 1024);  // sparse: no disk used
    const struct {
        std::string path, error;
    } cases[] = {
        {"/dev/zero", "Import: \"/dev/zero\" is not a regular file"},
        {fifo, "Import: \"" + fifo + "\" is not a regular file"},
        {dir.path(), "Import: \"" + dir.path() + "\" is not a regular file"},
        {big, "Import: \"" + big + "\" is too large for a script (17825792 bytes, at most 16777216)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorOf("Import(\"" + c.path + "\")", "main.avs"), c.error + " (main.avs, line 1, column 1)");
    }
}

TEST_F(LangTest, LongChainsAndDeepNesting)
{
    // A long + chain is fine (it is kept flat); deep nesting is refused with an error.
    std::string sum = "1";
    for (int i = 0; i < 20000; ++i) sum += " + 1";
    EXPECT_EQ(Run(sum), "i20001");
    // Grouping from the right must survive the flat storage. From the innermost bracket outward
    // the value alternates between 1 and 0, so 1001 ones reduce to 1 and the result is 0 - 1.
    // Grouping from the left would give -1001.
    std::string minus = "0";
    for (int i = 0; i < 1001; ++i) minus += " - 1";
    EXPECT_EQ(Run(minus), "i-1");  // 0 - (1 - (1 - ...)) with an odd count of ones
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(ErrorOf(deep).rfind("Script error: expression nested too deeply", 0), 0u);
    // Unlike +, a chain of * counts toward the nesting limit, so 5000 factors are refused where
    // 20000 additions pass.
    std::string product = "1";
    for (int i = 0; i < 5000; ++i) product += " * 1";
    EXPECT_EQ(ErrorOf(product).rfind("Script error: expression nested too deeply", 0), 0u);
    // Each method call takes the whole chain before it as its first argument, so a long chain is
    // deep nesting even without brackets.
    std::string methods = "MakeClip(1)";
    for (int i = 0; i < 5000; ++i) methods += ".Cut(2)";
    EXPECT_EQ(ErrorOf(methods).rfind("Script error: expression nested too deeply", 0), 0u);
    EXPECT_EQ(ErrorOf(std::string(5000, '-') + "1").rfind("Script error: expression nested too deeply", 0), 0u);
}

// A script that evaluates itself would recurse until the stack ran out.
TEST_F(LangTest, SelfEvaluationEndsWithAnError)
{
    // Each round parses only the short text "Eval(x)", so the parser's nesting limit never
    // applies. A separate count of evaluations in progress has to stop the recursion.
    const std::string e = ErrorOf("x = \"Eval(x)\"\nEval(x)");
    EXPECT_EQ(e.rfind("Evaluate: more than 80 nested evaluations (does a script import or evaluate itself?)", 0), 0u)
        << e;
    // Triple quotes let the outer text contain quoted text. The outer Eval runs Eval("y + 1"),
    // which still sees y = 3 and gives 4.
    EXPECT_EQ(Run("y = 3\nEval(\"\"\"Eval(\"y + 1\")\"\"\")"), "i4");  // nesting as such is fine
}

// Hosts put generated clips in place of sources: the replaced definition is the only one.
TEST_F(LangTest, ReplaceFunctionDropsEveryEarlierDefinition)
{
    env.ReplaceFunction({"Import", "s+", [](const std::vector<Value>&, avs::Env&) { return Value(7); }});
    // The path does not exist, so a result of 7 shows that the file-reading Import did not run.
    EXPECT_EQ(Run("Import(\"/no/such/file.avs\")"), "i7");
    // An int fits no s+ slot, and there must be no other definition left to fall back on, so the
    // call fails at matching.
    EXPECT_EQ(ErrorOf("Import(1)"), "Script error: Invalid arguments to function 'Import'. ([script], line 1, column 1)");
}

TEST_F(LangTest, EvalRunsTextInTheSameVariables)
{
    // The text is a script of its own with two statements, and its last expression, 8 + 1, becomes
    // the value of Eval. The assignment to y outlives the call, as the lookup below confirms.
    EXPECT_EQ(Run("x = 4\nEval(\"y = x * 2\ny + 1\")"), "i9");
    Value y;
    ASSERT_TRUE(env.GetVar("y", y));
    EXPECT_EQ(y.asInt(), 8);
}

}  // namespace
