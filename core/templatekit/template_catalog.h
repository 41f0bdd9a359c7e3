#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/matcher/game_state.h"

// Every template name the detection table and the action table look for, with what
// it decides and what it shows: the list a player fills to make the program work on
// their game.
namespace kestrow {

struct CatalogEntry {
    std::string_view name;
    std::vector<GameState> states;  // the states it decides (table rows) or acts on (follow-ups)
    bool decides = true;            // a detection-table row; false: only an action looks for it
    double threshold = DEFAULT_THRESHOLD;
    std::string_view what;  // one line: the element the picture shows
};

// In detection-table order (first row of each name), then the actions' follow-up pictures.
const std::vector<CatalogEntry>& template_catalog();

// The entry of `name`, or nothing.
const CatalogEntry* find_catalog_entry(std::string_view name);

// Whether `name` can be a template file's name: letters, digits, '_' and '-' only, so
// that it never leaves the template folder.
bool is_safe_template_name(std::string_view name);

}  // namespace kestrow
