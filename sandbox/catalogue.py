"""The sandbox's made-up catalogue: every name here is invented."""

import datetime

LISTENER = {"nickname": "Sandbox Listener", "pic": "https://img.velmo.example/avatar/sandbox.png"}

# mix_song_id, name, artist, album, duration in seconds, year, genre, moods
_SONGS = [
    (32068120, "Paper Lanterns", "Marla Quint", "Night Market", 214, 2024, "pop", "warm night city"),
    (233125060, "Slow River", "The Hollow Pines", "Cedar Smoke", 263, 2019, "folk", "calm rain relax"),
    (41877302, "Neon Tide", "Echo Harbour", "Low Frequencies", 198, 2025, "electronic", "energetic night dance"),
    (41877319, "Glass Harbour", "Echo Harbour", "Low Frequencies", 241, 2025, "electronic", "calm night focus"),
    (50210044, "Morning Static", "Luma & The Static", "Transmissions", 187, 2023, "indie", "bright morning"),
    (50210051, "Satellite Hearts", "Luma & The Static", "Transmissions", 229, 2023, "indie", "happy summer"),
    (61733208, "Kites Over Kerala", "Kiri Anand", "Monsoon Letters", 276, 2021, "world", "calm rain travel"),
    (72944415, "Gold Rush Radio", "Tomas Vell", "Dust & Chrome", 203, 1978, "rock", "energetic road trip"),
    (72944422, "Highway Saints", "Tomas Vell", "Dust & Chrome", 251, 1978, "rock", "road trip night"),
    (83015567, "Quiet Machines", "Nadia Orsk", "Signal Garden", 312, 2022, "ambient", "focus calm study"),
    (83015574, "Lichen", "Nadia Orsk", "Signal Garden", 289, 2022, "ambient", "study rain calm"),
    (94120736, "Sol de Inverno", "Sol Meridian", "Latitudes", 224, 2024, "latin", "warm summer dance"),
    (94120743, "Café Meridian", "Sol Meridian", "Latitudes", 196, 2024, "latin", "happy morning"),
    (10588219, "Velvet Hours", "Marla Quint", "Night Market", 233, 2024, "pop", "love night"),
    (10588226, "Cinder & Snow", "The Hollow Pines", "Cedar Smoke", 247, 2019, "folk", "winter sad calm"),
    (11699830, "Old Photographs", "Juniper Vale", "Attic Songs", 219, 1969, "soul", "nostalgic love"),
]

SONGS = [
    {"mix_song_id": i, "name": n, "artist": a, "album": al, "duration": d, "year": y, "genre": g}
    for i, n, a, al, d, y, g, _ in _SONGS
]
_MOODS = {i: m.split() for i, *_, m in _SONGS}
_BY_ID = {s["mix_song_id"]: s for s in SONGS}

# The chart ids and names the program's help lists.
CHARTS = {
    "31001": "Trending Now",
    "31002": "Rising Stars",
    "31003": "New Releases",
    "31004": "Global Top",
    "31005": "Golden Oldies",
    "31006": "Indie Spotlight",
}

_FAVORITES = [32068120, 83015567, 61733208, 11699830, 50210051]
_RECENT = [41877302, 32068120, 233125060, 72944415, 83015574, 94120736]


def song(mix_song_id):
    return _BY_ID.get(mix_song_id)


def search(keyword):
    k = keyword.strip().lower()
    if not k:
        return []
    return [s for s in SONGS if k in s["name"].lower() or k in s["artist"].lower()
            or k in s["album"].lower() or k == s["genre"]]


def chart_songs(rank_id):
    if rank_id == "31003":
        songs = sorted(SONGS, key=lambda s: (-s["year"], s["mix_song_id"]))
    elif rank_id == "31005":
        songs = sorted((s for s in SONGS if s["year"] < 2000), key=lambda s: s["year"])
    elif rank_id == "31006":
        songs = [s for s in SONGS if s["genre"] in ("indie", "folk", "ambient")]
    else:
        # A stable shuffle per chart, so each chart has its own order.
        step = {"31001": 5, "31002": 7, "31004": 3}.get(rank_id, 1)
        songs = [SONGS[(k * step) % len(SONGS)] for k in range(len(SONGS))]
    return [dict(s, rank=n + 1) for n, s in enumerate(songs)]


def recommend(kind, song_name, text):
    if kind == "similar":
        base = next((s for s in SONGS if s["name"].lower() == song_name.strip().lower()), None)
        if base is None:
            found = search(song_name)
            base = found[0] if found else None
        if base is None:
            return []
        moods = set(_MOODS[base["mix_song_id"]])
        scored = [(len(moods & set(_MOODS[s["mix_song_id"]])) + 2 * (s["genre"] == base["genre"]), s)
                  for s in SONGS if s is not base]
        return [s for score, s in sorted(scored, key=lambda p: -p[0]) if score > 0]
    if kind == "text":
        words = set(text.lower().replace(",", " ").split())
        scored = [(len(words & set(_MOODS[s["mix_song_id"]] + [s["genre"]])), s) for s in SONGS]
        return [s for score, s in sorted(scored, key=lambda p: -p[0]) if score > 0]
    # guess: the listener's taste, favourites' genres first, favourites left out
    liked = {_BY_ID[i]["genre"] for i in _FAVORITES}
    return [s for s in SONGS if s["genre"] in liked and s["mix_song_id"] not in _FAVORITES] + \
           [s for s in SONGS if s["genre"] not in liked]


def favorites():
    return [_BY_ID[i] for i in _FAVORITES]


def recent(now):
    out, t = [], now
    for i in _RECENT:
        t = t - datetime.timedelta(seconds=_BY_ID[i]["duration"] + 40)
        out.append(dict(_BY_ID[i], played_at=t.replace(microsecond=0).isoformat()))
    return out


def stats(date_type, date):
    period = {0: "day", 1: "week", 2: "month"}[date_type]
    scale = {0: 1, 1: 6, 2: 23}[date_type]
    plays = [(i, (len(_RECENT) - n) * scale) for n, i in enumerate(_RECENT)]
    minutes = sum(_BY_ID[i]["duration"] * c for i, c in plays) // 60
    artists = {}
    for i, c in plays:
        artists[_BY_ID[i]["artist"]] = artists.get(_BY_ID[i]["artist"], 0) + c
    return {
        "date_type": date_type, "period": period, "date": date,
        "total_plays": sum(c for _, c in plays), "total_minutes": minutes,
        "top_songs": [{"mix_song_id": i, "name": _BY_ID[i]["name"], "artist": _BY_ID[i]["artist"], "plays": c}
                      for i, c in plays[:3]],
        "top_artists": [{"artist": a, "plays": c} for a, c in sorted(artists.items(), key=lambda p: -p[1])[:3]],
    }
