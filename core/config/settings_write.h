#pragma once

#include <optional>
#include <string>

#include "core/config/settings_table.h"

// The one way a setting is written: by its key in the settings table. A value the
// key's check refuses is not written (the readers would only take their default in its
// place); a value equal to the stored one is not written either, so that the answer
// says whether the document changed and which key it was.
namespace kestrow::settings {

enum class WriteOutcome {
    Changed,    // the document now holds the value
    Unchanged,  // it held exactly that value already (numbers of the same kind: 1 is not 1.0)
    Refused,    // the key is not in the table, or its check refuses the value
};

struct Written {
    Key key;
    std::string member;  // the member of an open object that was written (a click point); empty otherwise
    WriteOutcome outcome = WriteOutcome::Unchanged;
    std::optional<std::string> refusal;  // why, when refused

    bool changed() const { return outcome == WriteOutcome::Changed; }
    bool refused() const { return outcome == WriteOutcome::Refused; }
    std::string text() const;  // "game.capture_method", "click_points.codex_first"
};

// Writes `value` at `key` in `data` (missing objects on the way are made, a member
// of the way that is no object is replaced by one). For a read-modify-write of
// several keys under the document's lock: doc.write([&](Json& data) { write(data, ...); }).
Written write(Json& data, const Key& key, Json value);

// The same under the document's own lock.
Written write(Document& doc, const Key& key, Json value);

// Writes member `member` of the object at `key`, an object whose members the table
// does not name one by one (click_points: one member per point). Refused when the
// table's row of `key` is no object; a stored value that is no object is replaced by
// one first.
Written write_member(Json& data, const Key& key, const std::string& member, Json value);

// Writes an empty object at `key` (a row of type Object) when the stored value is no
// object; an object stays as it is.
Written ensure_object(Json& data, const Key& key);

}  // namespace kestrow::settings
