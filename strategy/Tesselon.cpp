// The Tesselon module: what the host's interpreter sees when it imports it.
#include "entry_points.hpp"
#include "module.hpp"
#include "names.hpp"
#include "simulator.hpp"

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

constexpr Signature read_sig{"read_data_from_file", "Tesselon.read_data_from_file", read_params, 1};
constexpr Signature process_sig{"process_data", "Tesselon.process_data", process_params, 1};
constexpr Signature scan_sig{"scan_n_numbers", "Tesselon.scan_n_numbers", scan_params, 8};
constexpr Signature strategy_sig{"Tesselon_Strategy", "Tesselon.Tesselon_Strategy", strategy_params, 11};
constexpr Signature simulator_sig{"Tesselon_Simulator", simulator_traceback_name, simulator_params, 4};
constexpr Signature percentage_sig{"Tesselon_Percentage", "Tesselon.Tesselon_Percentage", simulator_params, 4};
constexpr Signature search_sig{"Tesselon_Optimal_Base_Unit", "Tesselon.Tesselon_Optimal_Base_Unit", search_params, 6};

PyMethodDef functions[] = {
    method<read_sig, read_data_from_file>(
        "read_data_from_file(file_path)\n--\n\n"
        "Return the JSON document of the settings file, or None when the file is empty."),
    method<process_sig, process_data>(
        "process_data(data)\n--\n\n"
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

void import_into(PyObject* module, const char* what, const Name& as) {
    Ref imported = check(PyImport_ImportModule(what));
    check(PyModule_AddObjectRef(module, as.text(), imported));
}

// Runs once per process, on the first import that gets this far.
void exec_module(PyObject* module) {
    PyObject* builtins = PyEval_GetBuiltins();
    if (!builtins) raise_current(Where::current());
    check(PyModule_AddObjectRef(module, "__builtins__", builtins));
    import_into(module, "Wheelmate", names::Wheelmate);
    import_into(module, "time", names::time);
    import_into(module, "random", names::random);
    import_into(module, "Live_Graph", names::Live_Graph);
    import_into(module, "os", names::os);
    import_into(module, "json", names::json);
    Ref datetime_module = check(PyImport_ImportModule("datetime"));
    check(PyModule_AddObjectRef(module, "datetime", attr(datetime_module, names::datetime)));
    simulator::capture(module);
    for (PyMethodDef& def : functions) add_function(module, def);
    add_version(module);
}

constinit ProcessModule tesselon_module{"init Tesselon", exec_module};

}  // namespace
}  // namespace tesselon

PyMODINIT_FUNC PyInit_Tesselon() { return tesselon::init_process_module<tesselon::tesselon_module>("Tesselon"); }
