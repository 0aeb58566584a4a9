// Small comforts on top of pages that work without it: "/" goes to the
// search box, a row of the PC table opens its PC.
document.addEventListener("keydown", (event) => {
  const box = document.getElementById("q");
  if (event.key === "/" && box && document.activeElement !== box) {
    event.preventDefault();
    box.focus();
  }
});
document.querySelectorAll("table.pcs tbody tr").forEach((row) => {
  const link = row.querySelector("a");
  if (!link) return;
  row.style.cursor = "pointer";
  row.addEventListener("click", (event) => {
    if (event.target.closest("a")) return;
    window.location.href = link.href;
  });
});
// Marks the page as enhanced: the browser tests see that scripts of the
// site's own do run, so a report's markup that ran would have too.
document.documentElement.dataset.enhanced = "yes";
