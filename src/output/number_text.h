#pragma once
// Numbers as text, beside the line writer's fields of the legacy layout: the
// shortest round-trip text of the CSV and the HTML table, and the tick
// labels, efficiencies and values in notes of the HTML report.
// (Coordinates of the SVG geometry are written by the markup writer.)

#include <cstdint>
#include <string>

namespace vetra {

// A tick label of a linear axis whose ticks are `step` apart: as many
// decimals as the step needs ("0.2", "15", "-2.5"), in powers of ten
// ("2e30", "1.5e-7") for very large or small values; 0 is "0".
std::string tick_label(double value, double step);
// The same in the form of the whole axis: in powers of ten ("5e5", "1e6",
// "1.5e6") or not ("500000"), so that no axis mixes the two.
std::string tick_label(double value, double step, bool powers);
// Whether the labels of an axis whose largest tick is `largest` in
// magnitude are in powers of ten: from 1e6 up, and below 1e-4.
bool ticks_in_powers(double largest);

// The label of the decade 10^exponent: "0.001" to "100000", else "1e6",
// "1e-45".
std::string decade_label(int exponent);
// The same in the form of the whole axis: "1e0", "1e3" in powers of ten.
std::string decade_label(int exponent, bool powers);

// An efficiency (NSE, KGE) in a title or note: three decimals, three
// significant digits beyond +-1000, "NaN", "Inf", "-Inf".
std::string efficiency_text(double value);

// A value as short as it reads back to the same float; "NaN", "Inf", "-Inf".
std::string float_text(float value);
// The same for a double.
std::string double_text(double value);

// A value as an optimiser reads it: 17 significant digits in the shortest
// of %e and %f notation ("0.91234567890123456", "1.2345678901234567e-05");
// "NaN", "Inf", "-Inf".
std::string objective_text(double value);

// A value in a note: up to 7 significant digits.
std::string value_text(double value);

// A value in the HTML table: 4 significant digits ("0.9138", "-3.5",
// "1.235e5"); "NaN", "Inf", "-Inf".
std::string table_text(double value);

}  // namespace vetra
