"""The simulation family written out in plain Python, the way a Python developer would write it.

This is the benchmark's baseline, the figure the speed ratio in docs/benchmarks.md is measured against: a
`while` loop with `round` and `random.randint`, one statement per step of the rules and nothing
else (no checks of the settings, no shortcuts). `make bench` also compiles this very file with
Cython, so keep it plain Python that Cython accepts as it stands.
"""
import random

import Wheelmate


def Tesselon_Simulator(base_unit, initial_balance, goal, max_loss):
    initial_balance = round(initial_balance, 2)
    last_balance = initial_balance
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    level = 1
    bet_amount = round(6 * base_unit, 2)
    winning_numbers = [2, 3, 5, 6, 7, 8, 10, 11, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35]

    while balance >= (initial_balance - max_loss) + round(bet_amount, 2):
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        result = random.randint(0, 36)
        if result in winning_numbers:
            balance = balance + 9 * round(bet_amount / 6, 2)
            balance = round(balance, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                level = 1
        else:
            level = level + 1
        bet_amount = round(2 ** (level - 1) * 6 * base_unit, 2)

    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def success_estimate(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 1000
    for _ in range(repetition):
        if Tesselon_Simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result = result + 1
    return round(result * 100 / repetition, 2)


def Tesselon_Percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    return success_estimate(base_unit, initial_balance, goal, max_loss)


def Tesselon_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Wheelmate.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(success_estimate(base_unit, initial_balance, goal, max_loss))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)
