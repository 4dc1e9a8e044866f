// The address-list and search-file reader.
#pragma once

#include "input/getter.h"
#include "scanner/typedef.h"

struct sparse_rec {
    uint8_t code;
    owned_text tagname;
    owned_text tagfill;
    uint8_t again;
    getter* getter_;
    uint16_t suptab;
    uint8_t retval;
    owned_text datafile;
    owned_text pickname;
    bool force;  // every .tagfill. record must give as many fields as its .tagname. record named
};

// Positional values given in the open record (the index of the next column).
extern uint16_t fieldno;

// Whether the commonest items (a named field on one line, a record end) are read straight from the getter's
// block; on unless a test turns it off to compare both ways of reading.
extern bool sparse_quick_items;

// When the next item is a named field that the state sets as a tag's value, and it lies in the getter's block
// under a name next_tag_named finds, reads it and sets the value, leaving r as sparse_item and that action leave it. False otherwise:
// another item read straight from the block is left in r as sparse_item would classify it, marked to be taken
// again; anything else is not read.
bool sparse_quick_field(sparse_rec& r);
// Empties every tag of the column list and clears the list.
void forget_tagnos();
// Classifies the next item into .code, .tagname and .tagfill.
void sparse_item(sparse_rec& r);
// Performs items until a result is ready in .retval.
void sparse_read(sparse_rec& r);
