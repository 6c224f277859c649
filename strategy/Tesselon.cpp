// The Tesselon module: what the host's interpreter sees when it imports it.
#include "builtin_round.hpp"
#include "entry_points.hpp"
#include "module.hpp"
#include "names.hpp"
#include "random_machinery.hpp"

namespace tesselon {
namespace {

// Parameter lists, in positional order; every parameter is required.
constexpr const char* read_params[] = {"file_path"};
constexpr const char* process_params[] = {"data"};
constexpr const char* scan_params[] = {"casino",          "table",   "currency",   "balance",
                                       "initial_balance", "version", "scan_times", "just_start"};
constexpr const char* strategy_params[] = {"casino",   "table",  "currency", "base_unit", "initial_balance", "goal",
                                           "max_loss", "number", "to_addr",  "version",   "liveStats"};
constexpr const char* simulator_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
constexpr const char* search_params[] = {"casino", "table", "currency", "initial_balance", "goal", "max_loss"};

constexpr Signature read_sig{"Tesselon.read_data_from_file", read_params};
constexpr Signature process_sig{"Tesselon.process_data", process_params};
constexpr Signature scan_sig{"Tesselon.scan_n_numbers", scan_params};
constexpr Signature strategy_sig{"Tesselon.Tesselon_Strategy", strategy_params};
constexpr Signature simulator_sig{simulator_traceback_name, simulator_params};
constexpr Signature percentage_sig{"Tesselon.Tesselon_Percentage", simulator_params};
constexpr Signature search_sig{"Tesselon.Tesselon_Optimal_Base_Unit", search_params};

PyMethodDef functions[] = {
    method<read_sig, read_data_from_file>(
        "read_data_from_file(file_path)\n--\n\n"
        "Return the JSON document of the settings file, or None when the file is empty."),
    method<process_sig, process_data>("process_data(data)\n--\n\n"
                                      "Return the raw wait count of a settings record: data.get(\"wait\")."),
    method<scan_sig, scan_n_numbers>(
        "scan_n_numbers(casino, table, currency, balance, initial_balance, version, scan_times, just_start)\n--\n\n"
        "Wait on the table until the last scan_times results all missed the six corners; return None."),
    method<strategy_sig, Tesselon_Strategy>(
        "Tesselon_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, "
        "version, liveStats)\n--\n\n"
        "Play one live session on the table until the goal, the stop-loss or the table's corner limit,\n"
        "then report it to the host; return None."),
    method<simulator_sig, Tesselon_Simulator>(
        "Tesselon_Simulator(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "Play one simulated session against random.randint(0, 36); return \"yes\" when it ends at or\n"
        "above initial_balance + goal, else \"no\"."),
    method<percentage_sig, Tesselon_Percentage>(
        "Tesselon_Percentage(base_unit, initial_balance, goal, max_loss)\n--\n\n"
        "Estimate, in percent, how many of 1000 simulated sessions reach the goal."),
    method<search_sig, Tesselon_Optimal_Base_Unit>(
        "Tesselon_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss)\n--\n\n"
        "Return (base unit, percentage) for the table's chip value with the best estimate."),
};

// Runs once per process, on the first import that gets this far.
void exec_module(PyObject* module) {
    start_namespace(module, {"Wheelmate", "time", "random", "Live_Graph", "os", "json"});
    import_from(module, "datetime", names::datetime);
    // What the native paths must find untouched later: the shared generator and the builtin round.
    capture_random(lookup(module, names::random));
    capture_round(module);
    for (PyMethodDef& def : functions) add_function(module, def);
    add_version(module);
}

constinit ProcessModule tesselon_module{"init Tesselon", exec_module};

}  // namespace
}  // namespace tesselon

PyMODINIT_FUNC PyInit_Tesselon() { return tesselon::init_process_module<tesselon::tesselon_module>("Tesselon"); }
