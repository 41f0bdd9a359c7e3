#pragma once

#include <string>

#include "core/templatekit/template_review.h"

// The texts the templates tab shows: a crop's test as HTML, a status row's frames.
namespace kestrow::gui {

std::string crop_test_html(const CropTest& test);
std::string status_tooltip(const TemplateRow& row);

// "label/file.png".
std::string library_name(const LabelledFrame& frame);

}  // namespace kestrow::gui
