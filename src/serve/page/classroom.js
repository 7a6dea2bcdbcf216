// What the server says of its classroom, for both pages: the name the teacher
// gave it (or "") and whether the student's page sends letters as capitals. A
// classroom that cannot be asked has neither.
export async function classroomFacts() {
  const answer = await fetch("classroom.json").catch(() => null);
  const facts = answer && answer.ok ? await answer.json().catch(() => null) : null;
  return { name: (facts && typeof facts.name === "string" && facts.name) || "", pageCapitals: Boolean(facts && facts.capitals === "page") };
}
