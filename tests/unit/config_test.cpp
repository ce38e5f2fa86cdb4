/*
 * Checks the config record from raw text to saved file. Parsing lays a JSON object over the
 * defaults, and text that is not an object leaves them untouched. The accessors then turn values
 * of the wrong kind into usable ones, so parsing and saving can keep whatever the user wrote.
 * Tests of pure text run without a fixture, while those that touch the disk use an isolated home
 * and compare exact bytes, the files left in the folder and the log. The order of keys counts
 * throughout: known keys come first in a fixed order, unknown ones follow in file order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "test_support.h"

namespace lumicrop {
namespace {

using test::read_bytes;
using test::write_bytes;

// Gives the keys in the record's own iteration order. Comparing the result with a vector therefore
// checks order as well as presence.
std::vector<std::string> keys_of(const Config& cfg) {
    std::vector<std::string> keys;
    for (const auto& item : cfg.items()) keys.push_back(item.key());
    return keys;
}

// The order here is the order in which a saved file lists the keys. A new or moved key also
// changes the key lists and serialized texts spelled out in the tests below.
const std::vector<std::string> KNOWN_KEYS{"hotkey", "save_dir", "filename", "autostart"};

// For tests that read or write files: `home` and `app_dir()` are the isolated places they work in.
class ConfigTest : public test::IsolatedHome {};

TEST_F(ConfigTest, DefaultsWhenNoFile) {
    Config cfg = load_config();
    EXPECT_EQ(keys_of(cfg), KNOWN_KEYS);
    EXPECT_EQ(cfg["hotkey"], "Ctrl+Alt+A");
    EXPECT_EQ(cfg["filename"], "%Y%m%d_%H%M%S");
    EXPECT_EQ(cfg["autostart"], false);
    // The record holds UTF-8, but on Windows a path built straight from a `std::string` is read in
    // the local code page, hence the conversion before comparing.
    std::filesystem::path save_dir = test::from_utf8(cfg["save_dir"].get<std::string>());
    EXPECT_EQ(save_dir, home / "Pictures" / test::from_utf8("截图"));
}

TEST_F(ConfigTest, ConfigDirLiesUnderTheBaseAndIsCreated) {
    // This call comes before the directory check because asking for the folder is what is expected
    // to create it.
    EXPECT_EQ(std::filesystem::path(config_dir()), app_dir());
    EXPECT_TRUE(std::filesystem::is_directory(app_dir()));
    EXPECT_EQ(std::filesystem::path(config_path()), app_dir() / "config.json");
}

TEST_F(ConfigTest, EmptyBaseVariableFallsBackToHome) {
    // Both platforms' variables are emptied so that the same test holds on either. A variable that
    // is set but empty must count like an absent one, or the folder would become a path relative
    // to the working directory.
    for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) test::set_env(var, "");
    std::filesystem::path dir(config_dir());
    EXPECT_EQ(dir.filename(), "Lumicrop");
    // `rfind` with position 0 can match only at the start, so this is a prefix test: the folder
    // must lie under the home.
    EXPECT_EQ(dir.string().rfind(home.string(), 0), 0u) << dir;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> keys;  // empty: exactly the defaults
};

// Nothing is salvaged from bad text: the truncated row already names "Alt+B", yet the hotkey stays
// "Ctrl+Alt+A". An array holding a proper object is not unwrapped either.
TEST(ConfigParse, OverlaysAnObjectAndIgnoresEverythingElse) {
    const Config defaults = default_config();
    const std::vector<ParseCase> cases{
        {"empty file", "", {}},
        {"not json", "hotkey = Ctrl+B", {}},
        {"truncated", "{\"hotkey\": \"Alt+B\"", {}},
        {"null", "null", {}},
        {"empty array", "[]", {}},
        {"false", "false", {}},
        {"zero", "0", {}},
        {"number", "42", {}},
        {"true", "true", {}},
        {"text", "\"Ctrl+B\"", {}},
        {"array", "[{\"hotkey\": \"Alt+B\"}]", {}},
        {"invalid utf-8", "{\"hotkey\": \"\xff\xfe\"}", {}},
        {"empty object", "{}", KNOWN_KEYS},
    };
    // The whole record is compared, so a stray extra key or a changed order would fail as well as
    // a wrong value.
    for (const auto& c : cases) EXPECT_EQ(parse_config(c.text), defaults) << c.name;
}

// Overlaying replaces a known key's value in place: "hotkey" comes second in this text but stays
// first in the record. "zeta" stays before "alpha", which shows that unknown keys are not sorted.
TEST(ConfigParse, KnownKeysKeepTheirPlaceOthersFollowInFileOrder) {
    Config cfg = parse_config(R"({"zeta": [1, {"x": null}], "hotkey": "Alt+Q", "alpha": "a", "autostart": true})");
    EXPECT_EQ(keys_of(cfg), (std::vector<std::string>{"hotkey", "save_dir", "filename", "autostart", "zeta", "alpha"}));
    EXPECT_EQ(cfg["hotkey"], "Alt+Q");
    EXPECT_EQ(cfg["autostart"], true);
    EXPECT_EQ(cfg["filename"], default_config()["filename"]);
    // Compared as parsed values, so the nested data must survive with its null but spacing does
    // not matter.
    EXPECT_EQ(cfg["zeta"], Config::parse(R"([1, {"x": null}])"));
}

// Parsing does not check kinds, and a null replaces the default rather than dropping the key.
// Falling back to a usable value is left to the accessors, so a save can still write back what the
// user had.
TEST(ConfigParse, ValuesOfAnotherKindAreKeptAsTheyAre) {
    Config cfg = parse_config(R"({"hotkey": 5, "save_dir": null, "autostart": "yes", "filename": [1]})");
    EXPECT_EQ(cfg["hotkey"], 5);
    EXPECT_TRUE(cfg["save_dir"].is_null());
    EXPECT_EQ(cfg["autostart"], "yes");
    EXPECT_EQ(cfg["filename"], Config::parse("[1]"));
}

// Every reader of a known key (the shell, the capture's save, the settings window) takes it through these,
// so each row is what all of them see.
TEST(ConfigAccessors, MissingEmptyWrongKindAndValidValues) {
    // Taken from the program because the default folder depends on the environment. The other
    // defaults are fixed and spelled out in the rows.
    const std::string default_dir = default_config()["save_dir"].get<std::string>();
    struct Case {
        const char* name;
        const char* json;
        std::string hotkey, save_dir, filename;
        bool autostart;
    };
    // Kinds are not converted: the number 1 and the text "true" both leave autostart false. A
    // valid hotkey comes back as written, with its blanks and lower case, so a reader has to parse
    // it itself.
    const Case cases[] = {
        {"missing", R"({})", "Ctrl+Alt+A", default_dir, "%Y%m%d_%H%M%S", false},
        {"valid", R"({"hotkey": "ctrl + alt + q", "save_dir": "/p/截图", "filename": "x_%H", "autostart": true})",
         "ctrl + alt + q", "/p/截图", "x_%H", true},
        // An empty folder or pattern cannot be used; an empty hotkey is one that does not parse.
        {"empty", R"({"hotkey": "", "save_dir": "", "filename": "", "autostart": false})", "", default_dir,
         "%Y%m%d_%H%M%S", false},
        {"numbers", R"({"hotkey": 5, "save_dir": 1, "filename": 0, "autostart": 1})", "Ctrl+Alt+A", default_dir,
         "%Y%m%d_%H%M%S", false},
        {"null", R"({"hotkey": null, "save_dir": null, "filename": null, "autostart": null})", "Ctrl+Alt+A",
         default_dir, "%Y%m%d_%H%M%S", false},
        {"containers", R"({"hotkey": ["Alt+Q"], "save_dir": {"a": "b"}, "filename": [], "autostart": [true]})",
         "Ctrl+Alt+A", default_dir, "%Y%m%d_%H%M%S", false},
        {"texts for flags and flags for texts",
         R"({"hotkey": true, "save_dir": false, "filename": true, "autostart": "true"})", "Ctrl+Alt+A", default_dir,
         "%Y%m%d_%H%M%S", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Straight from the file's object too: a record without the key at all.
        for (const Config& cfg : {parse_config(c.json), Config::parse(c.json)}) {
            // Both records must give the same answers: the first has the defaults filled in by
            // parsing, while the second may lack keys, so the accessors need fallbacks of their
            // own.
            EXPECT_EQ(config_hotkey(cfg), c.hotkey);
            EXPECT_EQ(config_save_dir(cfg), c.save_dir);
            EXPECT_EQ(config_filename(cfg), c.filename);
            EXPECT_EQ(config_autostart(cfg), c.autostart);
        }
    }
}

// The name a pattern gives must name a file in the save folder: a separator would put the picture
// elsewhere ("../x" above the folder), and an empty name would make it a hidden ".png".
TEST(PictureName, APatternThatGivesNoFileNameInTheFolderFallsBackToTheDefault) {
    // Plain characters with no codes, so the length alone must cause the refusal. `strftime`
    // returns 0 when the result does not fit its buffer.
    const std::string long_name(300, 'x');
    struct Case {
        const char* name;
        std::string pattern;
        bool gives_a_name;
    };
    // What counts is the expanded name, not the pattern. "%D" contains no slash but expands to
    // month/day/year, so it is refused. "..%Y.." contains dots but gives something like
    // "..2031..", which is an ordinary name and not the parent folder.
    const Case cases[] = {
        {"the default", "%Y%m%d_%H%M%S", true},
        {"Chinese and blanks", "截图 %Y-%m-%d %H.%M", true},
        {"dots in a name", "..%Y..", true},
        {"above the folder", "../%Y", false},
        {"far above the folder", "../../../../tmp/escaped", false},
        {"a subfolder", "%Y/%m", false},
        {"an absolute path", "/tmp/x_%H", false},
        {"a separator from the time code", "%D", false},
        {"a parent folder alone", "..", false},
        {"this folder alone", ".", false},
        {"empty", "", false},
        {"too long for strftime", long_name, false},
#ifdef _WIN32
        {"a backslash", "..\\%Y", false},
        {"a drive", "C:%Y", false},
        {"a colon from the time code", "%H:%M", false},
        {"a character Windows refuses", "shot?%Y", false},
        {"a control character", "shot\t%Y", false},
        // Its strftime ends the process for a conversion it does not know: none reaches it.
        {"a code strftime does not know", "shot_%Q_%Y", false},
        {"a code of later C versions", "%F_%H%M", false},
        {"a percent sign at the end", "shot_%", false},
        {"the '#' flag", "%#d-%#m", true},
#else
        {"a backslash is a character like any other", "a\\b_%Y", true},
        {"a colon from the time code", "%H:%M", true},
        // glibc copies what it does not know.
        {"a code strftime does not know", "shot_%Q_%Y", true},
        {"a code of later C versions", "%F_%H%M", true},
        {"a percent sign at the end", "shot_%", true},
#endif
    };
    // An object without a "filename" key makes `picture_name` use the default pattern.
    const std::string default_name = picture_name(Config::object());
    // Eight digits of date, an underscore and six digits of time make 15. The name carries no
    // extension yet.
    ASSERT_EQ(default_name.size(), 15u) << default_name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two functions are checked as a pair: `name_by_pattern` reports a refusal as an empty
        // optional, and `picture_name` has to turn that same refusal into a default name.
        const std::optional<std::string> name = name_by_pattern(c.pattern);
        EXPECT_EQ(name.has_value(), c.gives_a_name) << name.value_or("(none)");
        Config cfg = default_config();
        cfg["filename"] = c.pattern;
        const std::string picture = picture_name(cfg);
        // A fallback name is compared by its length of 15, since its text changes with the clock.
        if (c.gives_a_name)
            EXPECT_EQ(picture, *name);
        else
            EXPECT_EQ(picture.size(), default_name.size()) << picture;  // the time of the default pattern
        // Holds for every row, whether the pattern was used or replaced: the result must stay
        // inside the save folder.
        EXPECT_EQ(picture.find('/'), std::string::npos) << picture;
    }
}

// Pins the layout byte for byte: CRLF line ends, two blanks of indent, Chinese text as plain
// UTF-8, doubled backslashes and no line end after the last brace.
TEST(ConfigSerialize, DefaultsLayout) {
    Config cfg = default_config();
    // Set by hand because the default folder differs between machines.
    cfg["save_dir"] = "C:\\Users\\张三\\Pictures\\截图";
    EXPECT_EQ(serialize_config(cfg),
              "{\r\n"
              "  \"hotkey\": \"Ctrl+Alt+A\",\r\n"
              "  \"save_dir\": \"C:\\\\Users\\\\张三\\\\Pictures\\\\截图\",\r\n"
              "  \"filename\": \"%Y%m%d_%H%M%S\",\r\n"
              "  \"autostart\": false\r\n"
              "}");
}

TEST(ConfigSerialize, NestedValuesAndEscapes) {
    Config cfg = parse_config(
        "{\"hotkey\": \"Alt+Q\", \"extra\": {\"list\": [1, -2.5, null, true, [], {}], \"empty\": {}},"
        " \"text\": \"q\\\" b\\\\ t\\t n\\n r\\r bs\\b ff\\f c\\u0001 del\\u007f \\u00e9/\"}");
    cfg["save_dir"] = "/home/u/Pictures/截图";
    EXPECT_EQ(serialize_config(cfg),
              "{\r\n"
              "  \"hotkey\": \"Alt+Q\",\r\n"
              "  \"save_dir\": \"/home/u/Pictures/截图\",\r\n"
              "  \"filename\": \"%Y%m%d_%H%M%S\",\r\n"
              "  \"autostart\": false,\r\n"
              "  \"extra\": {\r\n"
              "    \"list\": [\r\n"
              "      1,\r\n"
              "      -2.5,\r\n"
              "      null,\r\n"
              "      true,\r\n"
              "      [],\r\n"
              "      {}\r\n"
              "    ],\r\n"
              "    \"empty\": {}\r\n"
              "  },\r\n"
              "  \"text\": \"q\\\" b\\\\ t\\t n\\n r\\r bs\\b ff\\f c\\u0001 del\x7f \xc3\xa9/\"\r\n"
              "}");
}

TEST_F(ConfigTest, SaveWritesTheExactBytesAndReadsBack) {
    // Starts from a file with a key of the user's own placed before the known one, so the final
    // comparison also covers its survival and the reordering.
    write_bytes(app_dir() / "config.json", R"({"mine": {"a": 1}, "hotkey": "Win+F5"})");
    Config cfg = load_config();
    cfg["autostart"] = true;
    cfg["save_dir"] = "D:\\截图 folder";
    ASSERT_TRUE(save_config(cfg));

    EXPECT_EQ(cfg["hotkey"], "Win+F5");
    // Nothing may be added around the serialized text, such as a byte order mark or a final line
    // end.
    EXPECT_EQ(read_bytes(app_dir() / "config.json"), serialize_config(cfg));
    EXPECT_EQ(load_config(), cfg);
    // Only the file itself: no temporary file is left beside it.
    std::vector<std::string> names;
    // The log lives in this folder too, so the exact list also shows that a successful load and
    // save write no log line.
    for (const auto& e : std::filesystem::directory_iterator(app_dir())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

// One read tells whether the file may be written over: a missing file has nothing to lose, a file that is not
// a JSON object may hold what the user wants back.
TEST_F(ConfigTest, ReadTellsWhetherTheFileWasReadable) {
    const std::filesystem::path file = app_dir() / "config.json";
    struct Case {
        const char* name;
        // Separates a missing file from an empty one: the first is readable, as there is nothing
        // to lose, and the second is not.
        std::optional<std::string> bytes;  // nullopt: no file
        bool readable;
        const char* hotkey;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true, "Ctrl+Alt+A"},
        {"an object", R"({"hotkey": "Alt+Q", "mine": 1})", true, "Alt+Q"},
        {"empty object", "{}", true, "Ctrl+Alt+A"},
        {"empty file", "", false, "Ctrl+Alt+A"},
        {"truncated", R"({"hotkey": "Alt+Q",)", false, "Ctrl+Alt+A"},
        {"an array", R"([{"hotkey": "Alt+Q"}])", false, "Ctrl+Alt+A"},
        {"null", "null", false, "Ctrl+Alt+A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file, so that "no file" would hold wherever it stood in the
        // list. Removing a file that is not there is no error.
        std::filesystem::remove(file);
        if (c.bytes) write_bytes(file, *c.bytes);
        const LoadedConfig loaded = read_config();
        EXPECT_EQ(loaded.readable, c.readable);
        // The two fields must agree: a problem is given exactly when the file is not readable.
        EXPECT_EQ(loaded.problem.empty(), c.readable) << loaded.problem;
        EXPECT_EQ(config_hotkey(loaded.cfg), c.hotkey);
        // `load_config` gives the same record but not the verdict, so a caller that must decide
        // about overwriting needs `read_config`.
        EXPECT_EQ(load_config(), loaded.cfg);
    }
}

// A folder in the file's place is there but cannot be read: not readable, and the log line says why.
TEST_F(ConfigTest, AFolderInTheFilesPlaceIsNotReadable) {
    std::filesystem::create_directories(app_dir() / "config.json");
    const LoadedConfig loaded = read_config();
    const std::string lead = "config.json cannot be read: ";
    EXPECT_FALSE(loaded.readable);
    // The system's reason must follow the lead, but its wording differs between platforms, so only
    // its presence is checked.
    EXPECT_TRUE(loaded.problem.starts_with(lead) && loaded.problem.size() > lead.size()) << loaded.problem;
    EXPECT_EQ(loaded.cfg, default_config());
}

// Keys the program does not know are the user's: a record read from the file and written back (the
// tray's autostart switch does so) keeps them, with their values, after the known keys.
TEST_F(ConfigTest, UnknownKeysSurviveAReadAndAWrite) {
    write_bytes(app_dir() / "config.json",
                R"({"theme": {"dark": true, "accent": [1, 2]}, "hotkey": "Alt+Q", "note": "我的"})");
    Config cfg = read_config().cfg;
    cfg["autostart"] = true;
    ASSERT_TRUE(save_config(cfg));
    // Read again from disk, so the checks below see what was saved and not the record in memory.
    const Config back = read_config().cfg;
    EXPECT_EQ(keys_of(back),
              (std::vector<std::string>{"hotkey", "save_dir", "filename", "autostart", "theme", "note"}));
    EXPECT_EQ(back["theme"], Config::parse(R"({"dark": true, "accent": [1, 2]})"));
    EXPECT_EQ(back["note"], "我的");
    EXPECT_TRUE(config_autostart(back));
}

TEST_F(ConfigTest, OnlyHotkeyInFileSavesAllFourKeys) {
    write_bytes(app_dir() / "config.json", R"({"hotkey": "Ctrl+Shift+X"})");
    ASSERT_TRUE(save_config(load_config()));
    // Parsed directly and not through `load_config`, which would fill in missing keys and hide a
    // save that left them out.
    Config saved = Config::parse(read_bytes(app_dir() / "config.json"));
    EXPECT_EQ(keys_of(saved), KNOWN_KEYS);
    EXPECT_EQ(saved["hotkey"], "Ctrl+Shift+X");
}

// Makes a save fail at two different stages, first while turning the record into text and then
// while putting the file in place. Neither may lose what was there, and each must leave its own
// log line.
TEST_F(ConfigTest, FailedSaveLogsAndKeepsTheOldFile) {
    const std::string old = "{\r\n  \"hotkey\": \"Alt+Z\"\r\n}";
    write_bytes(app_dir() / "config.json", old);
    Config bad = default_config();
    // The byte 0xFF never occurs in UTF-8, so the record cannot be written as JSON text.
    bad["hotkey"] = "\xff not utf-8";
    EXPECT_FALSE(save_config(bad));
    EXPECT_EQ(read_bytes(app_dir() / "config.json"), old);

    // A folder where the file should be: the rename fails, nothing is left behind.
    std::filesystem::remove(app_dir() / "config.json");
    // The inner folder keeps this one from being empty, so a plain remove could not clear it out
    // of the way either.
    std::filesystem::create_directories(app_dir() / "config.json" / "x");
    EXPECT_FALSE(save_config(default_config()));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(app_dir())) ++entries;
    EXPECT_EQ(entries, 2u);  // config.json (the folder) and the log

    std::string log = read_bytes(app_dir() / "lumicrop.log");
    std::size_t first = log.find("  save_config failed: ");
    // Must stop the test here: `npos + 1` wraps to 0, and the next search would start from the
    // beginning again.
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from just past the first match demands a second line, one for each failed save.
    EXPECT_NE(log.find("  save_config failed: ", first + 1), std::string::npos) << log;
}

// A file the user made read-only (on Windows its read-only attribute) is not replaced, and the log says so.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplaced) {
    const std::filesystem::path file = app_dir() / "config.json";
    const std::string old = "{\r\n  \"hotkey\": \"Alt+Z\"\r\n}";
    write_bytes(file, old);
    using std::filesystem::perms;
    // Takes the write bit from owner, group and others alike, so that the file counts as read-only
    // on either platform.
    std::filesystem::permissions(file, perms::owner_write | perms::group_write | perms::others_write,
                                 std::filesystem::perm_options::remove);
    std::string error;
    EXPECT_FALSE(save_config(default_config(), &error));
    // The whole text is pinned, since this message is what a caller gets to show. The log must
    // carry the same words, as checked below.
    EXPECT_EQ(error, "cannot write " + test::utf8(file) + ": the file is read-only");
    // Made writable again before the remaining checks, so that clearing away the test's folder
    // does not meet a read-only file.
    std::filesystem::permissions(file, perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_NE(read_bytes(app_dir() / "lumicrop.log").find("  save_config failed: " + error), std::string::npos);
}

}  // namespace
}  // namespace lumicrop
