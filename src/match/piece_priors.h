// How often a host never stored holds a piece of evidence: the prior of
// each text, from what the text stands for.
//
// An identity value is the 16-bit sum of a machine identity file, which
// systemd and D-Bus write as 32 lowercase hexadecimal digits and a line
// feed: even places add into the low byte and odd ones into the high byte,
// so the sum of random digits is far from uniform (its commonest values
// come 4.2 times as often as a uniform value, its rarest 0.09 times). A
// value is weighed as such a file gives it, but never as rarer than a
// uniform value: a fleet whose identity files are of another form (a UUID
// with dashes, capitals) is weighed as holding its commonest values at
// least that often, and only a value commoner still than the hexadecimal
// sum makes it would be misweighed.
//
// An adapter value is the sum of a hardware address's three 16-bit words,
// uniform whenever the address's last two bytes are (a vendor's prefix
// fixes only the first words).
//
// A plain group is the three-byte digest of its value's text, and a few
// texts are given by two values (65,536 values give 65,417 texts): a text's
// prior is the sum over the values that give it. A text that no value gives
// is weighed as one value would be. An app line's group is a keyed 24-bit
// digest of the whole source: uniform over 2^24.
#ifndef MACHINEID_PIECE_PRIORS_H
#define MACHINEID_PIECE_PRIORS_H

#include <stdint.h>

#include "piece_store.h"

namespace machineid {

// The chance that a random machine identity file of 32 lowercase
// hexadecimal digits and a line feed sums to v.
double hexadecimalSumChance(uint16_t v);

// The 16-bit values whose plain group is the 24-bit text (0, 1 or 2 of
// them), the first through *first when there is one.
int valuesOfText(uint32_t text, uint16_t* first = nullptr);

// The prior of a piece: how often one stored piece of its kind (an
// identity, an adapter) unrelated to a host holds it.
double piecePrior(Piece p);

}  // namespace machineid

#endif
