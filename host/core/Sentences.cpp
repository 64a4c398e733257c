// SPDX-License-Identifier: Apache-2.0
// The hosts' sentences, English and German.
#include "core/Sentences.h"

#include <pde/Bundle.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace pdecore {

namespace {

struct Words {
  Sentence sentence;
  const char *english, *german;
};

// "{N}" is the Nth word; "[...]" is said only when each word in it is not
// empty. Accounting is "Abrechnungsdaten", a password "Kennwort", as in
// the panel's German strings.
constexpr Words kSentences[] = {
    {Sentence::JobCompleted, "job {1} completed", "Auftrag {1} ist gedruckt"},
    {Sentence::JobCanceled, "job {1} canceled[: {2}]", "Auftrag {1} wurde abgebrochen[: {2}]"},
    {Sentence::JobAborted, "job {1} aborted[: {2}]", "Auftrag {1} wurde vom System abgebrochen[: {2}]"},
    {Sentence::JobHeld, "job {1} is held[: {2}]; the wait ends here", "Auftrag {1} ist angehalten[: {2}]; das Warten endet hier"},
    {Sentence::JobWaitsForPassword, "job {1} waits at the printer for its password; the wait ends here",
     "Auftrag {1} wartet am Drucker auf sein Kennwort; das Warten endet hier"},
    {Sentence::QueueStopped, "the queue {2} is stopped[: {3}]; job {1} waits there and the wait ends here",
     "die Warteschlange {2} ist angehalten[: {3}]; Auftrag {1} wartet dort, und das Warten endet hier"},
    {Sentence::JobTimeUp, "job {1} did not end in {2} s; it stays queued",
     "Auftrag {1} ist nach {2} s nicht fertig; er bleibt in der Warteschlange"},
    {Sentence::FollowingGone, "following job {1} stopped: the print server says {2}",
     "das Verfolgen von Auftrag {1} endete: der Druckserver sagt {2}"},
    {Sentence::FollowingNoAnswer,
     "following job {1} stopped: the print server did not answer again within {2} s; the job was sent and stays queued",
     "das Verfolgen von Auftrag {1} endete: der Druckserver hat innerhalb von {2} s nicht wieder geantwortet; der "
     "Auftrag wurde gesendet und bleibt in der Warteschlange"},
    {Sentence::Called, "Job {1}[ (“{2}”)] on {3}", "Auftrag {1}[ („{2}“)] auf {3}"},
    {Sentence::Printed, "{1} printed", "{1} ist gedruckt"},
    {Sentence::PrintedText, "{1} printed.", "{1} ist gedruckt."},
    {Sentence::CanceledAtPrinter, "{1} was canceled at the printer", "{1} wurde am Drucker abgebrochen"},
    {Sentence::CanceledAtPrinterText, "{1} was canceled at the printer[: {2}].", "{1} wurde am Drucker abgebrochen[: {2}]."},
    {Sentence::AbortedAtPrinter, "{1} was aborted at the printer", "{1} wurde am Drucker vom System abgebrochen"},
    {Sentence::AbortedAtPrinterText, "{1} was aborted at the printer[: {2}].",
     "{1} wurde am Drucker vom System abgebrochen[: {2}]."},
    {Sentence::HeldAgain, "{1} is held again", "{1} ist wieder angehalten"},
    {Sentence::HeldAgainText, "{1} is held again[: {2}]; its window opens again for its accounting.",
     "{1} ist wieder angehalten[: {2}]; sein Fenster öffnet sich wieder für seine Abrechnungsdaten."},
    {Sentence::OnItsWay, "{1} is on its way", "{1} ist unterwegs"},
    {Sentence::PrinterSaid, " The printer said: “{1}”", " Der Drucker meldete: „{1}“"},
    {Sentence::MovedAsReleased, "{1} was moved", "{1} wurde verschoben"},
    {Sentence::MovedAsReleasedText,
     "Job {1} was moved from {2} to {3} as it was released: it prints there, with the accounting entered for the "
     "queue it was on.",
     "Auftrag {1} wurde beim Freigeben von {2} nach {3} verschoben: er wird dort gedruckt, mit den "
     "Abrechnungsdaten, die für die Warteschlange eingegeben wurden, auf der er war."},
    {Sentence::MovedWhileOpen, "{1} was moved to {2}", "{1} wurde nach {2} verschoben"},
    {Sentence::MovedWhileOpenText, "{1} was moved to {2} while its window was open; its window opens again for {2}.",
     "{1} wurde nach {2} verschoben, während sein Fenster offen war; sein Fenster öffnet sich wieder für {2}."},
    {Sentence::Canceled, "{1} canceled", "{1} abgebrochen"},
    {Sentence::CanceledText, "{1} was canceled.", "{1} wurde abgebrochen."},
    {Sentence::StaysHeld, "{1} stays held", "{1} bleibt angehalten"},
    {Sentence::StaysHeldClosed,
     "{1} stays held. To print it, run “{2}”; pdeagent also shows the held jobs that wait when it starts.",
     "{1} bleibt angehalten. Zum Drucken „{2}“ ausführen; pdeagent zeigt beim Start auch die angehaltenen "
     "Aufträge, die warten."},
    {Sentence::StillExposed, " Every user of this computer can still read the password it carries as {1}.",
     " Jeder Benutzer dieses Computers kann das Kennwort, das der Auftrag als {1} trägt, weiterhin lesen."},
    {Sentence::NotReleased, "{1} was not released", "{1} wurde nicht freigegeben"},
    {Sentence::NotReleasedText, "{1} was not released: {2}.", "{1} wurde nicht freigegeben: {2}."},
    {Sentence::WindowCannotOpen,
     "{1} stays held: its window cannot open, since {2}. Once the print server serves the queue again, run “{3}” to "
     "print it.",
     "{1} bleibt angehalten: sein Fenster kann sich nicht öffnen ({2}). Sobald der Druckserver die Warteschlange "
     "wieder bedient, zum Drucken „{3}“ ausführen."},
    {Sentence::LeftHeldByPolicy, "pdeagent leaves the jobs on {1} held", "pdeagent lässt die Aufträge auf {1} angehalten"},
    {Sentence::StaysHeldByPolicy, "{1} stays held: {2}", "{1} bleibt angehalten: {2}"},
    {Sentence::PolicyAdvice,
     "the print server's policy for {1} does not ask who sends a request ({2} went through in the user's name with no "
     "proof of it), so another user of this computer could make a job in your name there, or change, move, hold or "
     "release yours; no accounting is put on its jobs. For the print server to ask, its administrator adds these "
     "lines at the head of the queue's <Policy> in cupsd.conf (<Policy default> unless the queue names another) and "
     "restarts the scheduler:\n",
     "die Richtlinie des Druckservers für {1} fragt nicht, wer eine Anfrage sendet ({2} gingen ohne Nachweis im Namen "
     "des Benutzers durch): ein anderer Benutzer dieses Computers könnte dort in Ihrem Namen einen Auftrag erstellen "
     "oder Ihre Aufträge ändern, verschieben, anhalten oder freigeben; auf ihre Aufträge werden keine "
     "Abrechnungsdaten gesetzt. Damit der Druckserver fragt, fügt seine Verwaltung diese Zeilen am Anfang der "
     "<Policy> der Warteschlange in cupsd.conf ein (<Policy default>, sofern die Warteschlange keine andere nennt) "
     "und startet den Scheduler neu:\n"},
    {Sentence::ChangedElsewhere, "{1} {2}", "{1} {2}"},
    {Sentence::ChangedElsewhereText, "{1} {2}; its window has closed.", "{1} {2}; sein Fenster wurde geschlossen."},
    {Sentence::CanceledElsewhere, "was canceled elsewhere", "wurde anderswo abgebrochen"},
    {Sentence::EndedElsewhere, "was canceled or ended elsewhere", "wurde anderswo abgebrochen oder beendet"},
    {Sentence::PrintedElsewhere, "was released elsewhere before its accounting was set, and printed without it",
     "wurde anderswo freigegeben, bevor seine Abrechnungsdaten gesetzt waren, und ohne sie gedruckt"},
    {Sentence::ReleasedElsewhere, "was released elsewhere before its accounting was set: it prints without it",
     "wurde anderswo freigegeben, bevor seine Abrechnungsdaten gesetzt waren: er wird ohne sie gedruckt"},
    {Sentence::HeldUntilElsewhere,
     "is now held until {1}, set elsewhere: it then prints without its accounting, unless it is canceled ({2})",
     "ist nun bis {1} angehalten, anderswo so eingestellt: er wird dann ohne seine Abrechnungsdaten gedruckt, sofern "
     "er nicht abgebrochen wird ({2})"},
};

struct Reason {
  const char *keyword, *english, *german;
};

constexpr Reason kReasons[] = {
    {"job-password-wait", "the printer waits for the job's password", "der Drucker wartet auf das Kennwort des Auftrags"},
    {"account-info-needed", "the printer needs account information", "der Drucker braucht Kontoangaben"},
    {"account-closed", "the account is closed", "das Konto ist geschlossen"},
    {"account-limit-reached", "the account's limit is reached", "das Limit des Kontos ist erreicht"},
    {"account-authorization-failed", "the account was not accepted", "das Konto wurde nicht angenommen"},
    {"job-completed-successfully", "the job completed", "der Auftrag ist fertig"},
    {"job-canceled-by-user", "the job was canceled by its owner", "der Auftrag wurde von seinem Besitzer abgebrochen"},
    {"job-hold-until-specified", "the job is held until a set time or a release",
     "der Auftrag ist bis zu einer festgelegten Zeit oder einer Freigabe angehalten"},
    // The queue's device (another scheduler's queue, say) asked who sends
    // the job, which the scheduler cannot answer for its owner.
    {"cups-held-for-authentication", "the job waits for a password that the queue's printer or print server asks for",
     "der Auftrag wartet auf ein Kennwort, das der Drucker oder Druckserver der Warteschlange verlangt"},
    {"job-printing", "the job is printing", "der Auftrag wird gedruckt"},
    {"processing-to-stop-point", "the job is finishing", "der Auftrag wird abgeschlossen"},
    {"job-incoming", "the job is arriving", "der Auftrag kommt an"},
    {"printer-stopped", "the queue is stopped", "die Warteschlange ist angehalten"},
    {"paused", "the queue is paused", "die Warteschlange ist pausiert"},
    {"none", "no reason given", "kein Grund angegeben"},
};

// The template with its words put in: each "{N}" the Nth word, each
// "[...]" kept only where no word in it is empty.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> words) {
  auto word = [&](char digit) -> std::string_view {
    size_t n = static_cast<size_t>(digit - '1');
    return n < words.size() ? *(words.begin() + n) : std::string_view();
  };
  std::string out, part;
  bool optional = false, empty = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::string &to = optional ? part : out;
    if (c == '[') {
      optional = true, empty = false, part.clear();
    } else if (c == ']' && optional) {
      optional = false;
      if (!empty) out += part;
    } else if (c == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' && text[i + 1] <= '9') {
      std::string_view w = word(text[i + 1]);
      empty |= w.empty();
      to.append(w);
      i += 2;
    } else {
      to.push_back(c);
    }
  }
  return out;
}

} // namespace

Language LanguageOf(pde::Bundle *bundle) {
  if (!bundle) return Language::English;
  // The strings file the bundle reads for the user's languages.
  std::string path = bundle->localizedResourcePath("Localizable.strings");
  return path.find("/de.lproj/") != std::string::npos ? Language::German : Language::English;
}

Language LanguageOf(const std::vector<std::string> &languages) {
  for (const std::string &l : languages) {
    std::string_view base = std::string_view(l).substr(0, l.find_first_of("_-."));
    if (base == "de") return Language::German;
    if (base == "en") return Language::English;
  }
  return Language::English;
}

std::string Say(Language language, Sentence sentence, std::initializer_list<std::string_view> words) {
  auto it = std::find_if(std::begin(kSentences), std::end(kSentences),
                         [sentence](const Words &w) { return w.sentence == sentence; });
  if (it == std::end(kSentences)) return std::string();
  return Fill(language == Language::German ? it->german : it->english, words);
}

std::string ReasonWords(Language language, const std::string &keyword) {
  for (const Reason &r : kReasons)
    if (keyword == r.keyword) return language == Language::German ? r.german : r.english;
  if (keyword.rfind("account-", 0) == 0)
    return (language == Language::German ? "ein Kontoproblem (" : "an account problem (") + keyword + ")";
  return keyword;
}

} // namespace pdecore
