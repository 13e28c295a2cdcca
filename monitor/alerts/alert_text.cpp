/*
 * Builds the wording of alerts: the title varies with the band, while the message varies only with
 * level and sensor name.
 */
#include "monitor/alerts/alert_text.hpp"

namespace tolvek {

const char* alert_title(std::string_view band) {
  if (band == "red") return "Critical level of CO2 detected";
  if (band == "orange") return "High level of CO2 detected";
  if (band == "yellow") return "Increased level of CO2 detected";
  if (band == "greenyellow") return "Slightly increased level of CO2 detected";
  return "";
}

// Level 1200 in "Office" gives "Increased level of CO2 detected in Office: 1200ppm", then the
// advice on a second line.
std::string alert_message(const RecordNumber& c, std::string_view room) {
  std::string message = "Increased level of CO2 detected";
  if (!room.empty()) {
    message += " in ";
    message += room;
  }
  return message + ": " + plain_number_text(c) + "ppm \n" +
         "Please open the windows to ventilate your room";
}

}  // namespace tolvek
