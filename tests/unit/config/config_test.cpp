#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "core/config/config_manager.h"
#include "core/config/display_tables.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::read_text;
using test::TempDir;

// Points BASE_DIR at a temporary program folder for one test.
class ProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override { set_base_dir(dir.path()); }
    void TearDown() override { set_base_dir({}); }
    TempDir dir;
};

TEST(ConfigSaveFormat, WritesTheDocumentByteForByte) {
    const std::string text = R"({
  "template_profile": "templates_cn",
  "game": {
    "resolution": [
      1920,
      1080
    ],
    "mission": "零式系统",
    "nested": {
      "empty_object": {},
      "empty_list": [],
      "deeper": {
        "flag": true,
        "nothing": null
      }
    }
  },
  "timing": {
    "post_click_wait": 1.0,
    "screenshot_interval": 0.3,
    "tiny": 1e-07,
    "retries": 3,
    "negative": -2,
    "big": 12345678901
  },
  "unknown_key": [
    {
      "a": 1
    },
    "x"
  ]
})";
    TempDir dir;
    auto path = dir.write("config.json", text);
    ConfigManager manager(path, false);
    ASSERT_FALSE(manager.last_error()) << manager.last_error()->message;
    // The read back value is rewritten with nothing changed.
    std::filesystem::remove(path);
    ASSERT_TRUE(manager.save());
    EXPECT_EQ(read_text(path), text);
}

TEST(ConfigSaveFormat, RealsKeepTheirShortestFormWithAPoint) {
    struct Case {
        Json value;
        std::string written;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.3, "0.3"},
        {1e-07, "1e-07"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {-0.5, "-0.5"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1e+16, "1e+16"},
        {3, "3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {5e-324, "5e-324"},
        {-0.0, "-0.0"},
        {-1e-7, "-1e-07"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {12.0, "12.0"},
        {0.5, "0.5"},
        {1e22, "1e+22"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump_document(c.value), c.written) << c.written;
}

TEST(ConfigSaveFormat, ChineseIsWrittenAsItselfAndNoFinalLineBreak) {
    Json doc = Json::object();
    doc["mission"] = "零式系统";
    EXPECT_EQ(dump_document(doc), "{\n  \"mission\": \"零式系统\"\n}");
    EXPECT_EQ(dump_document(Json::object()), "{}");
}

TEST_F(ProgramFolder, FirstStartCopiesTheBuiltInDefaultWritable) {
    ConfigManager manager;
    ASSERT_FALSE(manager.last_error()) << manager.last_error()->message;
    ASSERT_TRUE(std::filesystem::exists(dir / "config.json"));
    EXPECT_EQ(read_text(dir / "config.json"), default_config_text());
    // What a run requires is in the default.
    auto doc = manager.data();
    for (const KeyPath& key : std::vector<KeyPath>{{"game", "resolution"},
                                                   {"click_points"},
                                                   {"card_hand"},
                                                   {"combat"},
                                                   {"timing", "screenshot_interval"},
                                                   {"timing", "post_click_wait"}})
        EXPECT_TRUE(doc->contains(key)) << key_path_text(key);
    // The copy can be saved over.
    doc->set({"game", "mission"}, "season_reroll");
    EXPECT_TRUE(manager.save());
    // Deleting it while running and reloading creates it again.
    std::filesystem::remove(dir / "config.json");
    ASSERT_TRUE(manager.reload());
    EXPECT_EQ(manager.data()->value<std::string>({"game", "mission"}, ""), "zero_system");
}

TEST_F(ProgramFolder, UnpackagedWithoutAFileFailsAndKeepsAnEmptyDocument) {
    ConfigManager manager(CONFIG_PATH(), false);
    ASSERT_TRUE(manager.last_error());
    EXPECT_NE(manager.last_error()->message.find("not found"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(CONFIG_PATH()));
    EXPECT_EQ(manager.data()->snapshot(), Json::object());
    // The empty stand-in is not a document anyone chose: it is never written.
    manager.section("ocr");
    EXPECT_FALSE(manager.save());
    EXPECT_NE(manager.last_error()->message.find("not saved"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(CONFIG_PATH()));
}

TEST_F(ProgramFolder, DotComponentsOfTheProgramFolderAreNormalisedAway) {
    set_base_dir(dir / "." / "sub" / ".." / ".");
    EXPECT_EQ(BASE_DIR(), dir.path());
    EXPECT_EQ(path_to_utf8(CONFIG_PATH()), path_to_utf8(dir.path() / "config.json"));
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    set_base_dir(".");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(path_to_utf8(BASE_DIR() / "logs"), path_to_utf8(dir.path() / "logs"));
}

TEST(ConfigLoad, BrokenFileIsReportedWithItsPositionAndNeverOverwritten) {
    TempDir dir;
    const std::string broken = "{\n  \"game\": {\n    \"mode\": \"pc\",,\n  }\n}";
    auto path = dir.write("config.json", broken);
    ConfigManager manager(path, true);
    ASSERT_TRUE(manager.last_error());
    EXPECT_NE(manager.last_error()->message.find("line 3, column"), std::string::npos)
        << manager.last_error()->message;
    // A save after a failed load would replace the operator's file with an empty
    // document; the file must stay as it was until it parses.
    EXPECT_EQ(read_text(path), broken);
    manager.section("ocr").set("backend", "paddle");
    EXPECT_FALSE(manager.save());
    ASSERT_TRUE(manager.last_error());
    EXPECT_NE(manager.last_error()->message.find("not saved"), std::string::npos)
        << manager.last_error()->message;
    EXPECT_NE(manager.last_error()->message.find("line 3, column"), std::string::npos)
        << manager.last_error()->message;
    EXPECT_EQ(read_text(path), broken);
    // Once the operator has repaired it and it loads, saving works again.
    dir.write("config.json", R"({"game": {"mode": "pc"}})");
    ASSERT_TRUE(manager.reload());
    manager.section("ocr").set("backend", "paddle");
    ASSERT_TRUE(manager.save()) << manager.last_error()->message;
    EXPECT_EQ(
        read_text(path),
        "{\n  \"game\": {\n    \"mode\": \"pc\"\n  },\n  \"ocr\": {\n    \"backend\": \"paddle\"\n  }\n}");
}

// JSON that parses but is not an object is as unusable as JSON that does not parse:
// refused at load and at save, and the file is left as the operator wrote it.
class NonObjectConfig : public ::testing::TestWithParam<const char*> {};

TEST_P(NonObjectConfig, IsALoadFailureAndNeverOverwritten) {
    TempDir dir;
    const std::string text = GetParam();
    auto path = dir.write("config.json", text);
    ConfigManager manager(path, true);
    ASSERT_TRUE(manager.last_error());
    EXPECT_NE(manager.last_error()->message.find("not an object"), std::string::npos)
        << manager.last_error()->message;
    manager.section("game").set("mission", "season_reroll");
    EXPECT_FALSE(manager.save());
    EXPECT_NE(manager.last_error()->message.find("not saved"), std::string::npos)
        << manager.last_error()->message;
    EXPECT_EQ(read_text(path), text);
    // A good document loaded earlier is kept when a reload meets one.
    dir.write("config.json", R"({"a": 1})");
    ASSERT_TRUE(manager.reload());
    dir.write("config.json", text);
    EXPECT_FALSE(manager.reload());
    EXPECT_EQ(manager.data()->value<int>({"a"}, 0), 1);
    EXPECT_FALSE(manager.save());
    EXPECT_EQ(read_text(path), text);
}

INSTANTIATE_TEST_SUITE_P(Roots, NonObjectConfig,
                         ::testing::Values("[]", "null", "42", "\"config\"", "[{\"game\": {}}]"));

TEST(ConfigLoad, FileBrokenAfterAGoodLoadIsNotOverwritten) {
    TempDir dir;
    auto path = dir.write("config.json", R"({"a": 1})");
    ConfigManager manager(path, false);
    ASSERT_FALSE(manager.last_error());
    // The operator is half-way through an edit when a page saves.
    const std::string editing = R"({"a": 1, "b": )";
    dir.write("config.json", editing);
    EXPECT_FALSE(manager.reload());
    manager.data()->set({"a"}, 2);
    EXPECT_FALSE(manager.save());
    EXPECT_EQ(read_text(path), editing);
    // Even without the failed reload the broken file is noticed at save time.
    ConfigManager other(dir.write("other.json", R"({"a": 1})"), false);
    dir.write("other.json", editing);
    EXPECT_FALSE(other.save());
    EXPECT_EQ(read_text(dir / "other.json"), editing);
    EXPECT_EQ(other.data()->value<int>({"a"}, 0), 1);
    // A file that is gone loses nothing: the loaded document is written anew.
    std::filesystem::remove(dir / "other.json");
    EXPECT_TRUE(other.save());
    EXPECT_EQ(read_text(dir / "other.json"), "{\n  \"a\": 1\n}");
}

TEST(ConfigLoad, UnreadableFileIsAnErrorNotAnException) {
    // A folder where the file should be: Linux opens it and fails the read, Windows
    // refuses to open it.
#ifdef _WIN32
    const std::string failure = "cannot be opened";
#else
    const std::string failure = "cannot be read";
#endif
    TempDir dir;
    std::filesystem::create_directories(dir / "config.json");
    ConfigError error;
    EXPECT_FALSE(read_config_file(dir / "config.json", &error));
    EXPECT_NE(error.message.find("config.json: " + failure), std::string::npos) << error.message;
    for (bool packaged : {false, true}) {
        std::optional<ConfigManager> manager;
        ASSERT_NO_THROW(manager.emplace(dir / "config.json", packaged));
        ASSERT_TRUE(manager->last_error());
        EXPECT_NE(manager->last_error()->message.find(failure), std::string::npos)
            << manager->last_error()->message;
        EXPECT_EQ(manager->data()->snapshot(), Json::object());
        EXPECT_FALSE(manager->save());
        EXPECT_TRUE(std::filesystem::is_directory(dir / "config.json"));
    }
}

TEST(ConfigLoad, FailedReloadKeepsThePreviousDocument) {
    TempDir dir;
    auto path = dir.write("config.json", R"({"a": 1})");
    ConfigManager manager(path, false);
    auto first = manager.data();
    dir.write("config.json", "{ not json");
    EXPECT_FALSE(manager.reload());
    EXPECT_EQ(manager.data(), first);
    EXPECT_EQ(manager.data()->value<int>({"a"}, 0), 1);
}

TEST(ConfigLoad, ByteOrderMarkAndInvalidUtf8AreRejected) {
    TempDir dir;
    auto bom = dir.write("bom.json", "\xEF\xBB\xBF{}");
    ConfigError error;
    EXPECT_FALSE(read_config_file(bom, &error));
    EXPECT_NE(error.message.find("byte-order mark"), std::string::npos);
    auto bad = dir.write("bad.json", "{\"a\": \"\xFF\"}");
    EXPECT_FALSE(read_config_file(bad, &error));
}

// Documents that used to end the program (found by the fuzz target): a number beyond
// a double's range made the parser throw an error of another kind than a parse error,
// and a document nested some thousands of levels deep ran the stack out. Each is a
// load failure that says why, and the file is never written over.
struct UnusableDocument {
    std::string text;
    std::string reason;
};

class UnusableConfig : public ::testing::TestWithParam<UnusableDocument> {};

TEST_P(UnusableConfig, IsALoadFailureThatSaysWhyAndNeverOverwritten) {
    TempDir dir;
    const auto path = dir.write("config.json", GetParam().text);
    std::optional<ConfigManager> manager;
    ASSERT_NO_THROW(manager.emplace(path, false));
    ASSERT_TRUE(manager->last_error());
    EXPECT_NE(manager->last_error()->message.find(GetParam().reason), std::string::npos)
        << manager->last_error()->message;
    EXPECT_FALSE(manager->save());
    EXPECT_EQ(read_text(path), GetParam().text);
}

std::string nested_arrays(int depth) {
    return "{\"a\": " + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    FoundByFuzzing, UnusableConfig,
    ::testing::Values(UnusableDocument{"{\"timing\": {\"big\": 1e816}}", "number overflow parsing '1e816'"},
                      UnusableDocument{"[1e400]", "number overflow"},
                      UnusableDocument{nested_arrays(256), "nested more than 256 levels deep"},
                      UnusableDocument{nested_arrays(100000), "nested more than 256 levels deep"}));

TEST(ConfigLoad, NestingUpToTheLimitLoadsAndBracketsInStringsDoNotCount) {
    TempDir dir;
    // The top-level object is the first level.
    ConfigManager deepest(dir.write("deep.json", nested_arrays(255)), false);
    EXPECT_FALSE(deepest.last_error()) << deepest.last_error()->message;
    const std::string brackets = "{\"a\": \"" + std::string(1000, '[') + "\\\"{\"}";
    ConfigManager in_strings(dir.write("strings.json", brackets), false);
    EXPECT_FALSE(in_strings.last_error()) << in_strings.last_error()->message;
    EXPECT_EQ(in_strings.data()->value<std::string>({"a"}, ""), std::string(1000, '[') + "\"{");
}

TEST(ConfigLoad, ReloadSwapsInANewDocumentAndLeavesTheOldOneToItsHolder) {
    TempDir dir;
    auto path = dir.write("config.json", R"({"timing": {"post_click_wait": 1.0}})");
    ConfigManager manager(path, false);
    auto worker_doc = manager.data();
    dir.write("config.json", R"({"timing": {"post_click_wait": 2.0}})");
    ASSERT_TRUE(manager.reload());
    EXPECT_EQ(worker_doc->value<double>({"timing", "post_click_wait"}, 0), 1.0);
    EXPECT_EQ(manager.data()->value<double>({"timing", "post_click_wait"}, 0), 2.0);
}

TEST(ConfigSave, FailureKeepsTheChangeInMemoryAndReportsIt) {
    TempDir dir;
    auto path = dir.write("sub/config.json", R"({"a": 1})");
    ConfigManager manager(path, false);
    manager.data()->set({"a"}, 2);
    // The folder turns into a file: nothing can be written there, not even by root.
    std::filesystem::remove_all(dir / "sub");
    dir.write("sub", "not a folder");
    EXPECT_FALSE(manager.save());
    ASSERT_TRUE(manager.last_error());
    EXPECT_NE(manager.last_error()->message.find("config.json"), std::string::npos);
    EXPECT_EQ(read_text(dir / "sub"), "not a folder");
    EXPECT_EQ(manager.data()->value<int>({"a"}, 0), 2);
}

TEST(ConfigSave, NoTemporaryFileIsLeftBehind) {
    TempDir dir;
    auto path = dir.write("config.json", R"({"a": 1})");
    ConfigManager manager(path, false);
    ASSERT_TRUE(manager.save());
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(ProgramFolder, ProfileAndProfileDir) {
    dir.write("config.json", R"({"game": {}})");
    ConfigManager manager(CONFIG_PATH(), false);
    EXPECT_EQ(manager.profile(), "templates_global");
    EXPECT_EQ(manager.profile_dir(), dir / "templates/templates_global");
    EXPECT_EQ(manager.profile_dir("templates_cn"), dir / "templates/templates_cn");
    manager.set_profile("templates_cn");
    EXPECT_EQ(manager.profile_dir(), dir / "templates/templates_cn");
    EXPECT_EQ(manager.profile_dir(""), dir / "templates/templates_cn");
}

TEST_F(ProgramFolder, TemplateCountCountsEveryEntry) {
    dir.write("config.json", "{}");
    ConfigManager manager(CONFIG_PATH(), false);
    EXPECT_EQ(manager.template_count("templates_cn"), 0);
    dir.write("templates/templates_cn/a.png", "x");
    dir.write("templates/templates_cn/b.png", "x");
    dir.write("templates/templates_cn/c.jpg", "x");
    dir.write("templates/templates_cn/sub/d.png", "x");
    EXPECT_EQ(manager.template_count("templates_cn"), 4);
}

TEST(ConfigSection, InsertsAnEmptyObjectThatTheNextSaveWrites) {
    TempDir dir;
    auto path = dir.write("config.json", R"({"game": {"mode": "pc"}})");
    ConfigManager manager(path, false);
    Section ocr = manager.section("ocr");
    EXPECT_EQ(ocr.snapshot(), Json::object());
    ocr.set("backend", "paddle");
    EXPECT_EQ(manager.data()->value<std::string>({"ocr", "backend"}, ""), "paddle");
    ASSERT_TRUE(manager.save());
    EXPECT_EQ(
        read_text(path),
        "{\n  \"game\": {\n    \"mode\": \"pc\"\n  },\n  \"ocr\": {\n    \"backend\": \"paddle\"\n  }\n}");
}

TEST(ConfigDocument, TypedReadsUseTheCallersDefault) {
    Document doc(Json::parse(R"({"timing": {"post_click_wait": 0.5, "name": "x", "whole": 3}, "flag": 1})"));
    EXPECT_EQ(doc.value<double>({"timing", "post_click_wait"}, 1.0), 0.5);
    EXPECT_EQ(doc.value<double>({"timing", "missing"}, 1.0), 1.0);
    EXPECT_EQ(doc.value<double>({"timing", "name"}, 1.0), 1.0);  // wrong type
    EXPECT_EQ(doc.value<double>({"timing", "whole"}, 1.0), 3.0);
    EXPECT_EQ(doc.value<bool>({"flag"}, false), false);  // a number is no boolean
    EXPECT_EQ(doc.value<int>({"timing", "post_click_wait", "deeper"}, 7), 7);
}

TEST(ConfigDocument, RequiredReadsNameTheKey) {
    Document doc(Json::parse(R"({"timing": {"name": "x"}})"));
    try {
        doc.require<double>({"timing", "screenshot_interval"});
        FAIL();
    } catch (const ConfigKeyError& e) {
        EXPECT_EQ(e.key(), "timing.screenshot_interval");
        EXPECT_NE(std::string(e.what()).find("timing.screenshot_interval"), std::string::npos);
    }
    EXPECT_THROW(doc.require<double>({"timing", "name"}), ConfigKeyError);
}

TEST(ConfigDocument, ConcurrentReadsAndWritesDoNotRace) {
    auto doc = std::make_shared<Document>(Json::parse(R"({"timing": {"post_click_wait": 1.0}})"));
    std::thread reader([doc] {
        double sum = 0;
        for (int i = 0; i < 2000; ++i)
            sum += doc->value<double>({"timing", "post_click_wait"}, 0.0);
        EXPECT_GT(sum, 0);
    });
    for (int i = 0; i < 2000; ++i)
        doc->set({"timing", "post_click_wait"}, 1.0 + i);
    reader.join();
}

TEST(DisplayTables, LookupsBothWays) {
    EXPECT_EQ(lookup(SERVER_TO_PROFILE, "国服"), "templates_cn");
    EXPECT_EQ(PROFILE_TO_SERVER("templates_global"), "国际服");
    EXPECT_EQ(display_of(MISSION_DISPLAY, "season_reroll"), "赛季图初始刷取");
    EXPECT_EQ(display_of(ROOM_NAMES, "room_boss"), "room_boss");  // unknown keys show themselves
    EXPECT_EQ(CLICK_DESCS.front().key, "main_menu_zero_entry");
    int with_tips = 0;
    for (const auto& f : CLICK_DESCS)
        with_tips += f.tip.empty() ? 0 : 1;
    EXPECT_EQ(with_tips, 7);
}

}  // namespace
}  // namespace kestrow
