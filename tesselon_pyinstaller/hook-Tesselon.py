# `import Tesselon` imports the host's modules and these standard ones by name; the engine's
# check of the shared random generator also reads _random and _operator.
hiddenimports = ["Wheelmate", "Live_Graph", "time", "random", "os", "json", "datetime", "_random", "_operator"]
