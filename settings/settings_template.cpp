/*
 * Supplies the text of a settings file in which nothing is set yet: apart from blank lines and the
 * four headings [Display], [Alerts], [History] and [MQTT], each line begins with "#". The user
 * turns a setting on by removing the "# " before it, which leaves the key under the heading it
 * already stands below. The text is one constant that takes nothing from the settings code, so a
 * default, range or key that changes there has to be changed here by hand.
 */
#include "settings/settings_file.hpp"

namespace tolvek {

// Builds a new string from the literal on each call, with no file access and no state, so the
// caller decides where the text goes. The four headings stay uncommented on purpose: were one
// commented out, a setting enabled below it would fall under the heading before. The sensor
// examples at the end are the exception, as their [Sensor ...] lines are comments too; a name line
// enabled without its heading would stand under [MQTT].
std::string settings_template() {
  // The raw literal starts right after the opening parenthesis, so the text has no blank first
  // line, and it ends with a line break. A closing parenthesis followed directly by a double quote
  // would end it early, so the wording must avoid that pair. The numbers have to agree with each
  // other: with levels 700, 1000, 1400, 2000 a reading of 1200 is yellow, and a hysteresis of 50
  // would keep it yellow until it falls below 950.
  return R"(# Tolvek Tray settings
#
# Every setting below is at its default. To change one, remove the "# " in
# front of its line and edit the value; the tray picks the change up within a
# few seconds. Section names are written as shown; keys and words like on/off
# may be written in any case. A mistake is shown in a notification and on
# standard error, and leaves that one setting at its default.

[Display]
# The tray icon: gauge (the coloured gauge) or number (the CO2 value in digits).
# icon = gauge
# The CO2 value as text beside the icon, where the panel shows such labels: on or off.
# label = off
# An arrow for the CO2 trend over the last 15 minutes, in the tooltip and label: on or off.
# trend = off
# Below this many ppm per minute the level counts as steady.
# trend_steady = 2
# Above this many ppm per minute the level moves fast (more than trend_steady).
# trend_fast = 10
# Which sensor the icon follows: favourite (the one selected), worst (the highest CO2) or
# each (an icon for each [Sensor KEY] section below whose own_icon is on, at most 8).
# sensor = favourite

[Alerts]
# Upper limits in ppm of green, greenyellow, yellow and orange, rising; above is red.
# levels = 700, 1000, 1400, 2000
# How far in ppm below a band's lower limit the level must fall before the icon moves down.
# hysteresis = 0
# Hours without notifications, HH:MM-HH:MM in 24-hour local time; empty for none.
# quiet =
# A menu item to mute alerts for an hour: on or off.
# snooze = off
# A notification when the air is fine again after an alert: on or off.
# recovery = off
# The level in ppm at or below which the air counts as fine again.
# recovery_level = 600
# Minutes after which an alert still valid is shown again; 0 for never.
# repeat = 0
# Red alerts as critical, shown even in "do not disturb" and kept until closed: off or red.
# urgent = off

[History]
# Append every sensor's readings to Tolvek_history.csv in the home folder: on or off.
# log = off
# Days of readings the log keeps.
# keep_days = 31
# A menu item that shows the last day's readings as a chart: on or off.
# chart = off

[MQTT]
# The MQTT broker to publish the readings to, HOST or HOST:PORT (1883, or
# 8883 with TLS); empty: nothing is published.
# broker =
# The user name for the broker; empty for none.
# username =
# A file whose first line is the password, readable only by you (chmod 600).
# password_file =
# Encrypt the connection and check the broker's certificate and name: on or off.
# tls = off
# The CA certificate file that signed the broker's certificate; empty: the system's.
# ca_file =
# The first topic levels of every message.
# topic = tolvek
# Home Assistant discovery: the sensors appear in Home Assistant by themselves: on or off.
# discovery = on
# The first topic levels Home Assistant reads discovery messages from.
# discovery_prefix = homeassistant
# Which sensors are published: named (those with a [Sensor KEY] section below, or
# the one the icon follows where there is none) or all (every sensor the scanner hears).
# sensors = named
# Publish to the broker: on, or off to only read sensors from it (what this
# computer published before is then cleared).
# publish = on
# Every CO2 sensor announced to Home Assistant's discovery on the broker becomes one
# of the sensors here: on or off.
# read_discovery = off
# Seconds after which a reading from the broker counts as no reading (10 to 86400).
# max_age = 660

# A name for a sensor, one section per sensor, its key written exactly as the
# scanner gives it (as "Select sensor" shows it after MAC:). For example:
#   [Sensor AA:BB:CC:DD:EE:FF]
#   name = Bedroom
# With sensor = each, own_icon = off leaves a sensor without an icon of its own.
#   own_icon = on
#
# A sensor on the MQTT broker (with broker set above): a section with a key of
# your choice and the topic its readings arrive at. At most 256 bytes, without
# + or #. For example:
#   [Sensor office]
#   name = Office
#   mqtt = zigbee2mqtt/Office sensor
# Where the CO2 value of a JSON payload is not found by itself, the keys that
# lead to it, joined by dots:
#   mqtt_co2_path = SCD30.CarbonDioxide
# Where each value has a topic of its own, the topics of the others:
#   mqtt_temperature_topic = livingroom/sensor/temperature/state
#   mqtt_humidity_topic = livingroom/sensor/humidity/state
#   mqtt_pressure_topic = livingroom/sensor/pressure/state
#   mqtt_battery_topic = livingroom/sensor/battery/state
)";
}

}  // namespace tolvek
