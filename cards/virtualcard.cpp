/*
 * Supplies the card defaults; operator<= and stream output dispatch virtually, so derived cards
 * customise them by overriding atMost and print.
 */
#include "cards/virtualcard.h"

int VirtualCard::operator<=(unsigned k) { return atMost(k); }

unsigned VirtualCard::size() const { return initialSize; }

std::ostream& VirtualCard::print(std::ostream& os) const {
    os << "VirtualCard(size: " << initialSize << ", bound: " << bound << ")";
    return os;
}

std::ostream& operator<<(std::ostream& os, const VirtualCard& card) {
    card.print(os);
    return os;
}
