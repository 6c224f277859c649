# Typed locals for bench/plain_rules.py, the next step a Python developer takes with Cython: the
# amounts as C doubles and the level and spin as C ints, still calling `round` and `random.randint`
# at every step. `make bench` compiles plain_rules.py a second time, as plain_rules_typed, beside
# this file. The answers stay the rules' for the benchmark's settings (whole amounts below 2**53).
import cython

@cython.locals(initial_balance=cython.double, last_balance=cython.double, balance=cython.double,
               max_loss=cython.double, goal=cython.double, level=cython.int, bet_amount=cython.double,
               winning_numbers=list, result=cython.int)
cpdef str Tesselon_Simulator(double base_unit, initial_balance, goal, max_loss)

@cython.locals(result=cython.int, repetition=cython.int)
cpdef double success_estimate(double base_unit, initial_balance, goal, max_loss)
