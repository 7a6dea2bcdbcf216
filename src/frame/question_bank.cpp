/*
 * Fills a question bank from one of two sources: the built-in table below, or a set of items
 * handed in. Both loaders count slots from 1 and put the end marker in the slot after the last
 * item, so a reader can stop there without a count. The texts are copied into the bank, which
 * keeps no tie to its source. Neither loader clears old slots, so the bank must come in empty.
 */
#include "frame/question_bank.h"

#include "frame/item_set.h"

#include <array>

namespace frame {

namespace {

// The exercise items as stored: sentence, top answer, bottom answer, correct
// choice, then the end record. Blanks inside the texts are part of the items.
constexpr std::array<std::string_view, 4 * 54> itemTable = {
    "THIS IS ..... HOME.", "THERE", "THEIR", "2",
    "THERE IS A RESTAURANT ..... .", "THERE", "THEIR", "1",
    "I KNOW WHERE ..... NEW HOUSE IS.", "THEIR", "THEY'RE", "1",
    "..... NOT IN THIS TAXI.", "THERE", "THEY'RE", "2",
    "I THINK ..... RUNNING AWAY.", "IT'S", "ITS", "1",
    "IS ..... HOME FAR AWAY?", "ITS", "IT'S", "1",
    "..... NOT WINDY, IS IT?", "ITS", "IT'S", "2",
    "WHAT DOES HE ..... ?", "WANTS", "WANT", "2",
    "WHO ..... TO GO TO THE PARTY?", "WANT", "WANTS", "2",
    "WHO DOES HE ..... TO GO WITH?", "WANT", "WANTS", "1",
    "PAUL AND TERRY ..... TO READ QUIETLY.", "LIKE", "LIKES", "1",
    "THIS QUESTION'S ..... THE ONE BEFORE IT.", "LIKES", "LIKE", "2",
    "WHAT'S IT ..... OUTSIDE?", "LIKE", "LIKES", "1",
    "WHAT DOES  IT ..... TO EAT?", "LIKES", "LIKE", "2",
    "IT ..... TO EAT MEAT AND BONES.", "LIKES", "LIKE", "1",
    "THE MONSTER ..... INTO THE DARK WOODS.", "RUN", "RUNS", "2",
    "I ..... YOU IN THE PICTURE.", "SEE", "AM SEEING", "1",
    "YOU WERE WITH ..... .", "HIM AND HER", "HE AND SHE", "1",
    "HE'S GOING TO ..... TO RUN.", "ABLE", "BE ABLE", "2",
    "I'M WRITING ..... A LETTER", "TO HER", "HER", "2",
    "WE GAVE A BOOK ..... .", "TO THEM", "THEM", "1",
    "I KNOW ..... HAVE A HOUSE IN BEBEK.", "THEM", "THEY", "2",
    "IT'S GOING TO ..... .", "RAIN", "BE RAIN", "1",
    "I CAN SEE THE ..... IN THE TREES.", "WINDY", "WIND", "2",
    "IT IS USUALLY ..... IN SUMMER.", "SUN", "SUNNY", "2",
    "THERE ARE MANY ..... IN THE SKY", "CLOUDS", "CLOUDY", "1",
    "WE'RE GOING TO ..... A GREAT TIME.", "HAVING", "HAVE", "2",
    "THERE AREN'T VERY ..... DAYS LEFT.", "MUCH", "MANY", "2",
    "DO YOU HAVE ..... MILK?", "MUCH", "MANY", "1",
    "I'D LIKE TO SEE ..... NEW PLACES.", "ANY", "SOME", "2",
    "THERE ..... A LOT OF PEOPLE TO MEET.", "IS", "ARE", "2",
    "THAT STORE ..... MANY BOOKS.", "HAS NOT", "DOESN'T HAVE", "2",
    "WE ARE GOING TO ..... ", "GO TO", "GO", "2",
    "I NEED TO ..... HOME SOON.", "GO", "GOING", "1",
    "DON'T ..... OVER SPILLED MILK.", "CRYING", "CRY", "2",
    "DO YOU THINK YOU CAN FIND ..... HOUSE", "HE'S", "HIS", "2",
    "WHAT IS IN ..... BAGS?", "THIS", "THESE", "2",
    "ARE YOU IN ..... PICTURES?", "THIS", "THESE", "2",
    "..... YOU ABLE TO READ FAST?", "ARE", "CAN", "1",
    "SAM ..... TO SPEAK CHINESE.", "CAN", "IS ABLE", "2",
    "I'D LIKE TO ..... JAPAN.", "SEE", "GOING", "1",
    "THEY WANT TO ..... THE U.S.A.", "GO", "SEE", "2",
    "THE LIBRARY HAS ..... BOOKS.", "MUCH", "MANY", "2",
    "WE ARE ..... A GREAT TIME.", "HAVE", "HAVING", "2",
    " ..... THREE ARE READING.", "WE", "US", "1",
    "HE'S ..... SOME EGGS.", "HAS", "GOT", "2",
    "CARRY IT ..... , PLEASE .", "UPSTAIRS", "TO UPSTAIRS", "1",
    "PUT YOUR FOOT ..... THE LINE.", "ON", "TO", "1",
    "FATHER CHRISTMAS FLIES ..... THE SKY.", "IN", "THROUGH", "2",
    "PICK ..... .", "IT UP", "UP IT", "1",
    "LOOK ..... .", "UP IT", "IT UP", "2",
    "NEW YEARS IS ..... JANUARY.", "FIRST OF", "THE FIRST OF", "2",
    "MARK THE ANSWER ..... THE PAGE.", "ON", "AT", "1",
    "EOF", "EOF", "EOF", "0",
};

}  // namespace

// Walks the flat table four fields at a time, one record to a slot. With 53 items, slots 1 to 53
// are filled from fields 0 to 211, and slot 54 takes the marker from field 212.
void loadQuestionBank(QuestionBank& bank) {
  std::size_t field = 0;
  // Each call moves on by one field, so the order of the reads below must match the order of the
  // fields in a record. Reading past the table throws std::out_of_range.
  auto read = [&field] { return itemTable.at(field++); };
  for (int slot = 1; slot <= itemSlots; ++slot) {
    Question& question = bank[slot];
    question.sentence = read();
    // The marker is already stored in the slot when this returns. The other three fields of the
    // end record are not read, so that slot keeps empty answers and choice 0.
    if (question.sentence == endMarker) return;
    question.choiceTop = read();
    question.choiceBottom = read();
    // Turns the digit into its number: "2" in the first record gives 2, the bottom answer THEIR.
    // Only the first character counts, and it must exist.
    question.correctChoice = read().front() - '0';
  }
}

void loadQuestionBank(QuestionBank& bank, const ItemSet* set) {
  if (!set) {
    loadQuestionBank(bank);
    return;
  }
  int slot = 0;
  for (const Question& item : set->items) bank[++slot] = item;
  // An empty set puts the marker in slot 1; the largest allowed, 99 items, puts it in slot 100,
  // the last one. A longer set would make the slot access throw.
  bank[slot + 1].sentence = std::string(endMarker);
}

}  // namespace frame
