// Kumipaz animal catalogue: storage of the catalogue and the animal data error box.
// Depends on game_text.h and program_exit.h.
#include "animal_catalogue.h"

#include "game_text.h"
#include "program_exit.h"

AnimalCatalogueRecord gAnimalCatalogue;
int gAnimalDataError;

void FailAnimalData() {
  int code = gAnimalDataError;
  if (code < 0 || code > 6) code = 0;
  ShowErrorBox(gGameText[TextAnimalDataError0 + code]);
  ExitProgram(-1);
}
