#!/usr/bin/env python3
"""Cycles per round for the permutation's dataflow on a core with the given
latency and issue rates. By default the avx512vl path's: its 24 rounds as the path computes them (lanes
one to a register; theta's parity in two three-input steps, its five rotates
and XORs; rho's 24 rotates after theta's XORs; chi in one three-input step per
lane; iota), scheduled greedily, longest path first, with an unbounded window
and free register copies. It prints the simple lower
bounds beside that schedule: operations over issue width, rotates over their
issue width, and the dependency chain.

With --scalar, the bmi2 path's, in general registers: theta's parity in
four two-input XORs a column, chi in andn and XOR a lane, rorx for every
rotate, on a core whose integer ALUs all rotate (AMD's Zen: 4 ALUs, 1
cycle each); --uops gives the micro-operations the compiled path
dispatches a round (its instructions with the loads and stores of the
state that 16 registers cannot hold), bounded by --dispatch a cycle.

Feed it what `codec_bench --benchmark_filter=Instruction` measures.

usage: keccak_round_model.py [--latency N] [--issue N] [--rotate-issue N]
       keccak_round_model.py --scalar [--issue 4] [--uops N --dispatch 6]"""

import argparse

# Rotation of lane x + 5y by rho, and where pi sends it.
RHO = [0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14]


def pi_target(lane):
    x, y = lane % 5, lane // 5
    return y + 5 * ((2 * x + 3 * y) % 5)


def permutation_dataflow(scalar=False):
    """Operations as (is_rotate, [operations it reads]); None is the input.
    The avx512vl path's, or with scalar the bmi2 path's: theta's parity in
    four two-input XORs a column instead of two three-input steps, and chi
    in andn and XOR a lane instead of one three-input step."""
    ops = []

    def op(rotate, *inputs):
        ops.append((rotate, [i for i in inputs if i is not None]))
        return len(ops) - 1

    lanes = [None] * 25
    for _ in range(24):
        c = []
        for x in range(5):
            if scalar:
                acc = op(False, lanes[x], lanes[x + 5])
                for y in (2, 3, 4):
                    acc = op(False, acc, lanes[x + 5 * y])
            else:
                acc = op(False, op(False, lanes[x], lanes[x + 5], lanes[x + 10]), lanes[x + 15], lanes[x + 20])
            c.append(acc)
        d = [op(False, c[(x - 1) % 5], op(True, c[(x + 1) % 5])) for x in range(5)]
        b = [None] * 25
        for lane in range(25):
            theta = op(False, lanes[lane], d[lane % 5])
            b[pi_target(lane)] = op(True, theta) if RHO[lane] else theta
        out = []
        for i in range(25):
            row = i - i % 5
            after, next_after = b[row + (i + 1) % 5], b[row + (i + 2) % 5]
            out.append(op(False, b[i], op(False, after, next_after)) if scalar else op(False, b[i], after, next_after))
        out[0] = op(False, out[0])  # iota
        lanes = out
    return ops


def schedule(ops, latency, issue, rotate_issue):
    users = [[] for _ in ops]
    for k, (_, inputs) in enumerate(ops):
        for i in inputs:
            users[i].append(k)
    height = [0] * len(ops)
    for k in range(len(ops) - 1, -1, -1):
        height[k] = latency + max((height[u] for u in users[k]), default=0)
    waiting = [len(inputs) for _, inputs in ops]
    ready_at = [0] * len(ops)
    ready = [k for k in range(len(ops)) if waiting[k] == 0]
    cycle = done = 0
    while done < len(ops):
        ready.sort(key=lambda k: -height[k])
        issued = rotates = 0
        later = []
        for k in ready:
            rotate = ops[k][0]
            if ready_at[k] > cycle or issued == issue or (rotate and rotates == rotate_issue):
                later.append(k)
                continue
            issued += 1
            rotates += rotate
            done += 1
            for u in users[k]:
                waiting[u] -= 1
                ready_at[u] = max(ready_at[u], cycle + latency)
                if waiting[u] == 0:
                    later.append(u)
        ready = later
        cycle += 1
    return cycle + latency - 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--latency", type=int, default=2, help="cycles from an operation to its users")
    parser.add_argument("--issue", type=int, default=4, help="vector operations issued per cycle")
    parser.add_argument("--rotate-issue", type=int, default=2, help="rotates issued per cycle")
    parser.add_argument("--scalar", action="store_true", help="the bmi2 path's dataflow, in general registers")
    parser.add_argument("--uops", type=float, help="micro-operations dispatched a round, as compiled")
    parser.add_argument("--dispatch", type=int, default=6, help="micro-operations dispatched per cycle")
    args = parser.parse_args()
    if args.scalar:
        args.latency, args.rotate_issue = 1, args.issue
    ops = permutation_dataflow(args.scalar)
    rotates = sum(rotate for rotate, _ in ops)
    print("operations per round: %d, of them rotates: %d" % (len(ops) / 24, rotates / 24))
    print("bound by issue: %.1f cycles per round" % (len(ops) / 24 / args.issue))
    print("bound by rotate issue: %.1f cycles per round" % (rotates / 24 / args.rotate_issue))
    print("bound by the dependency chain: %.1f cycles per round" % (schedule(ops, args.latency, 10**9, 10**9) / 24))
    print("greedy schedule: %.1f cycles per round" % (schedule(ops, args.latency, args.issue, args.rotate_issue) / 24))
    if args.uops:
        print("bound by dispatch: %.1f cycles per round" % (args.uops / args.dispatch))


if __name__ == "__main__":
    main()
