#pragma once

#include "devicedata/broker_sensor.hpp"
#include "devicedata/device_table.hpp"

namespace tolvek {

// Whether `sensor` counts as a sensor at `now` (seconds on the clock of its
// heard_at): it has a CO2 value, heard no more than `max_age` seconds ago.
bool broker_sensor_current(const BrokerSensor& sensor, double now, double max_age);

// The record of a broker reading in the scanner's layout (21 positions), so
// the readers of records find its fields where they look: battery
// millivolts, humidity in hundredths of a percent, temperature in hundredths
// of a degree, pressure in ten-thousandths of a millibar, CO2 last; whole
// values as whole numbers, others as real numbers. A field
// it lacks, and every position only the scanner fills (the RSSI window
// among them), is NotANumber.
DeviceRecord broker_record(const BrokerReading& reading);

// The table of the monitor: the data file's `file_table`, then the broker's
// current sensors in their order. One whose key the data file (or an
// earlier broker sensor) already has is left out: the first one wins.
DeviceTable merge_broker_sensors(const DeviceTable& file_table, const BrokerSensors& sensors,
                                 double now, double max_age);

}  // namespace tolvek
