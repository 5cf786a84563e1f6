// Kumipaz animal catalogue: storage of the catalogue and the animal data error box.
// Depends on game_text.h and program_exit.h.
#include "animal_catalogue.h"

#include "game_text.h"
#include "program_exit.h"

AnimalCatalogueRecord AnimalCatalogue;
int AnimalDataError;

void FailAnimalData() {
  int code = AnimalDataError;
  if (code < 0 || code > 6) code = 0;
  ShowErrorBox(GameText[TextAnimalDataError0 + code]);
  ExitProgram(-1);
}
