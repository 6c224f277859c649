// The page's behaviour: start a session with the chosen strategy.
function selectedStrategy() {
    return document.getElementById("strategy").value;
}

function showTrialBanner() {
    const banner = document.getElementById("trial-banner");
    if (banner) {
        banner.style.display = "block";
    }
}

function startSession() {
    const strategy = selectedStrategy();
    window.pywebview.api.start(strategy);
}

document.addEventListener("DOMContentLoaded", showTrialBanner);
