// The list of template names the kit offers: every detection row's name once, the
// actions' follow-up pictures, thresholds and descriptions; safe names.
#include <gtest/gtest.h>

#include <set>

#include "core/templatekit/template_catalog.h"

namespace kestrow {
namespace {

TEST(TemplateCatalog, HoldsEveryTableNameOnceAndTheFollowUps) {
    const auto& catalog = template_catalog();
    std::set<std::string_view> names;
    for (const auto& e : catalog) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_FALSE(e.what.empty()) << e.name << " has no description";
        EXPECT_FALSE(e.states.empty()) << e.name;
        EXPECT_EQ(e.decides, is_table_template(e.name)) << e.name;
    }
    for (const auto& row : STATE_CHECKS)
        EXPECT_TRUE(names.count(row.template_name)) << row.template_name;
    for (const char* follow_up : {"settle_done_1", "settle_done_2", "unex_leave"}) {
        const CatalogEntry* e = find_catalog_entry(follow_up);
        ASSERT_NE(e, nullptr) << follow_up;
        EXPECT_FALSE(e->decides);
    }
    EXPECT_EQ(catalog.size(), 77u);
    // The table's first row comes first; a name on two rows of different states lists both.
    EXPECT_EQ(catalog.front().name, "retreat");
    EXPECT_EQ(find_catalog_entry("retreat_btn")->states.front(), GameState::RETREAT);
    EXPECT_EQ(find_catalog_entry("nothing_like_it"), nullptr);
}

TEST(TemplateCatalog, ThresholdsAreTheMatchersOwn) {
    EXPECT_DOUBLE_EQ(find_catalog_entry("wrong_page")->threshold, 0.98);
    EXPECT_DOUBLE_EQ(find_catalog_entry("codex_btn3")->threshold, 0.95);
    EXPECT_DOUBLE_EQ(find_catalog_entry("main_menu")->threshold, 0.8);
}

TEST(TemplateCatalog, OnlyPlainNamesCanBeFileNames) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {{"main_menu", true}, {"codex_btn3", true},    {"my-room", true},
                          {"", false},         {"../main_menu", false}, {"a/b", false},
                          {"a\\b", false},     {".hidden", false},      {"主界面", false},
                          {"a b", false},      {"x.png", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_template_name(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace kestrow
