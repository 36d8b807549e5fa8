// RegisterProgramSlots: fills, at start-up, every slot through which a lower library
// reaches what a higher one provides: each library's own Register…() and the
// program's own pieces. The program's main calls it once before the run; its test
// checks that no slot the product needs stays empty.
#pragma once

void RegisterProgramSlots();
