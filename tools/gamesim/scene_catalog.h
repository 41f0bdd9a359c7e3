#pragma once

#include <string>
#include <vector>

#include "tools/gamesim/scene.h"

// Every screen of the simulated game. Most screens are fixed; the room choice and
// the season offer depend on the run, which the flow view describes.
namespace kestrow::gamesim {

inline constexpr int kRoomSlots = 4;

struct RoomSlot {
    int slot = 0;      // 0 .. kRoomSlots-1, left to right
    std::string kind;  // "battle", "elite", "event", "rest"
};

// How one offered buff is drawn.
struct TextLook {
    std::string font;  // font family
    int font_px = 40;
    bool bold = true;
};

// The parts of the game's state that change what a screen shows.
struct FlowView {
    int floor = 1;
    int floors = 3;
    std::vector<RoomSlot> rooms;        // the room choice of this floor
    std::vector<std::string> offers;    // the season offer's buff texts, left to right
    std::vector<TextLook> offer_looks;  // how each offer is drawn; missing ones in the game's own font
    std::string claimed;                // the buff taken in the season map
};

// The target buff of the season reroll and texts that resemble it, in simplified
// characters; each also has a traditional form, which the game shows in its
// traditional-script clients.
inline constexpr const char* kTargetBuff = "移除2张所选卡牌";
inline constexpr const char* kTargetBuffTraditional = "移除2張所選卡牌";
const std::vector<std::string>& decoy_buffs();

// The traditional form of a buff text of this catalog (the text itself when it has none).
std::string traditional_form(const std::string& buff);

// The target buff in either script.
bool is_target_buff(const std::string& text);

// The looks an offered buff is drawn in: several CJK fonts and sizes. The
// traditional forms use the fonts' traditional-script variants.
const std::vector<TextLook>& offer_looks(bool traditional);

// All scene ids, in flow order.
const std::vector<std::string>& scene_ids();
bool is_scene(const std::string& id);

// The scene `id` as the flow view makes it look. Unknown ids give an empty scene id.
Scene build_scene(const std::string& id, const FlowView& view);

// A view that shows everything at once: all four room kinds and the target buff
// among decoys. The export cuts its templates from it.
FlowView showcase_view();

// The screen a room of this kind leads to.
std::string room_target(const std::string& kind);

}  // namespace kestrow::gamesim
