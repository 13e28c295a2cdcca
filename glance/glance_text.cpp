/*
 * Builds the panel label, its width guide and the tooltip, all passing through append_arrow so
 * that the arrow is spaced alike.
 */
#include "glance/glance_text.hpp"

#include "glance/trend.hpp"

namespace tolvek {

namespace {

// An empty arrow adds nothing, not even the blank, so the text never gains a trailing space.
void append_arrow(std::string& text, std::string_view arrow) {
  if (arrow.empty()) return;
  text += ' ';
  text += arrow;
}

}  // namespace

std::string label_text(std::string_view whole_ppm, std::string_view arrow) {
  std::string text(whole_ppm);
  text += " ppm";
  append_arrow(text, arrow);
  return text;
}

std::string label_guide(bool with_trend) {
  return label_text("8888", with_trend ? kGuideArrow : std::string_view());
}

std::string glance_tooltip(std::string_view line, std::string_view arrow) {
  std::string text(line);
  append_arrow(text, arrow);
  return text;
}

}  // namespace tolvek
